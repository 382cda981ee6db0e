#pragma once
#include <QByteArray>

// Settings of each interface type, stored by the engine's Configure operations. Nothing is ever cleared:
// configuring one type leaves the others' settings as they were.

struct TProtelSettings {
    qint32 FTaxClass = 0;
    qint32 FOutlet = 0;
    qint32 FUser = 0;
};

struct TClaritySettings {
    bool FClaritySsl = false;
    QByteArray FClarityWlapp;
    QByteArray FClarityMgwlpn;
    QByteArray FClarityService;
    QByteArray FClarityUser;
    QByteArray FClarityPassword;
    QByteArray CaFile; // PEM certificates to trust besides the system's (a self-signed PMS gateway)
};

// InnQuest, Micros and IDS-Micros.
struct TMicrosSettings {
    QByteArray FWorkstation;
    QByteArray FWorkstationNum;
    QByteArray FWorkstationNum2;
    QByteArray FMicrosPaymentMethod;
    bool FUseComPort = false;
    QByteArray ComPortName;
    int BaudRateIndex = 0;
};

struct TGenericXmlSettings {
    QByteArray FVerifyTemplate;
    QByteArray FPaymentTemplate;
};

struct TCmnetSettings {
    QByteArray FCmnetGuestFile;
    QByteArray FCmnetPaymentFile;
};

struct TFidelioSettings {
    QByteArray FFidelioDepartment;
    QByteArray FFidelioUser;
    QByteArray FFidelioPassword;
    QByteArray FFidelioCurrency;
    QByteArray FFidelioDescription;
    QByteArray ServiceLocation; // "http://" + address + service path
};

struct TIcgSettings {
    QByteArray ConnectionString;
    bool FIcgPricesFromHotspot = false;
    bool FIcgTaxIncluded = false;
    QByteArray FIcgArticleCode;
};

struct TWinhmsSettings {
    QByteArray FWinhmsNarration;
    QByteArray FWinhmsRevenueId;
};

struct TOperaSettings {
    QByteArray FOperaWorkstationId;
    QByteArray FOperaRevenueCenter;
    QByteArray FOperaWaiterId;
    QByteArray FOperaPaymentMethod;
};

struct TUhllSettings {
    QByteArray FUhllDmmId;
};
