#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// CMNET: a guest file to read and a payment file to append to.
struct TCmnetSettings {
    QByteArray address; // stored with the others; the files are what the driver uses
    QByteArray guestFile, paymentFile;
};

TTypeModule CmnetModule();
// CMNET's Configure operation.
void ConfigureCmnet(TPmsEngine& engine, const QByteArray& guestFile, const QByteArray& paymentFile,
                    bool guestPays);
