#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

// InnQuest: a TCP link with the Micros framing.
struct TInnQuestSettings {
    QByteArray address, port, workstation, workstationNum;
};

TTypeModule InnQuestModule();
TTypeConfiguration InnQuestConfiguration(const TInnQuestSettings& settings, bool guestPays);
