#pragma once
#include "base/amount.h"
#include "config/plainfiles.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What start-up reads from the small settings files, with each file's defaults.
struct TStartupValues {
    bool nameCheck = false; // pmsini.ini
    int nameLetters = 6;
    bool roomOnly = false;                              // pmsini.ini, off when the key is missing
    bool ignoreAccents = false;                         // pmsini.ini, off when the key is missing
    int cacheKeepDays = TPmsIni::kDefaultCacheKeepDays; // pmsini.ini [Cache]
    int cacheMaxEntries = TPmsIni::kDefaultCacheMaxEntries;
    std::optional<TAmount> maxAmount;     // pmsini.ini, none when the key is missing
    bool guestPays = true;                // payment.dat (absent: guests pay)
    QByteArray microsPaymentMethod = "1"; // micros_payment_method.dat line 1
    bool microsUseComPort = false;
    int microsComPortIndex = -1;
    int microsBaudIndex = 7;
};

// The start-up steps that read the small settings files (the settings tables are the settings
// controller's). Each throws std::runtime_error on a bad file and
// then leaves `values` at that file's defaults, so start-up can log the failure and go on.
class TStartupSteps {
public:
    explicit TStartupSteps(const QString& dataDir) : m_dataDir(dataDir) {}

    void ReadPmsIni(TStartupValues& values) const;
    void ReadPaymentDat(TStartupValues& values) const;
    void ReadMicrosPaymentMethod(TStartupValues& values) const;

private:
    QString m_dataDir;
};
