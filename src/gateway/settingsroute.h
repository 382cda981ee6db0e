#pragma once
#include <QByteArray>
#include <QList>

// The remote settings route ("/sett"). The request processor hands it the prepared query lines
// (decoded, converted to the code page, split) and sends back whatever it returns as the body.
// Throwing std::exception gives the plain answer "ERROR: " + what().
class TSettingsRoute {
public:
    virtual ~TSettingsRoute() = default;
    virtual QByteArray handleSettings(const QList<QByteArray>& queryLines) = 0;
};
