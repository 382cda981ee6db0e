#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Generic XML: an HTTP server asked by two URL templates.
struct TGenericXmlSettings {
    QByteArray address, port, verifyTemplate, paymentTemplate;
};

TTypeModule GenericXmlModule();
// Generic XML's Configure operation.
void ConfigureGenericXml(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                         const QByteArray& verifyTemplate, const QByteArray& paymentTemplate, bool guestPays);
