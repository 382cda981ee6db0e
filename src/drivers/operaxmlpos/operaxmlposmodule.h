#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Opera XML-POS: XML messages over a TCP link.
struct TOperaXmlPosSettings {
    QByteArray address, port, workstationId, revenueCenter, waiterId, paymentMethod;
};

TTypeModule OperaXmlPosModule();
// Opera XML-POS's Configure operation.
void ConfigureOperaXmlPos(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                          const QByteArray& workstationId, const QByteArray& revenueCenter,
                          const QByteArray& waiterId, const QByteArray& paymentMethod, bool guestPays);
