#pragma once
#include <QByteArray>
#include <QString>

class TPmsEngine;
struct GatewayState;

// What start-up reads from the small settings files, with each file's defaults.
struct TStartupValues {
    bool nameCheck = false; // pmsini.ini
    int nameLetters = 6;
    bool guestPays = true;  // payment.dat (absent: guests pay)
    QByteArray microsPaymentMethod = "1"; // micros_payment_method.dat line 1
    bool microsUseComPort = false;
    int microsComPortIndex = -1;
    int microsBaudIndex = 7;
};

// The start-up steps that read the settings files. Each throws std::runtime_error on a bad file and
// then leaves `values` at that file's defaults, so start-up can log the failure and go on.
class TStartupSteps {
public:
    explicit TStartupSteps(const QString& dataDir) : m_dataDir(dataDir) {}

    void ReadPmsIni(TStartupValues& values) const;
    void ReadPaymentDat(TStartupValues& values) const;
    void ReadMicrosPaymentMethod(TStartupValues& values) const;
    // Loads the stored interface type and configures the engine for it; returns its code (0 when none is
    // stored). Until the settings store exists this configures nothing and returns 0.
    int ConfigureStoredInterfacePlaceholder(TPmsEngine& engine, GatewayState& state,
                                            const TStartupValues& values) const;

private:
    QString m_dataDir;
};
