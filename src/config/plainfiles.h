#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The small plain settings files in the data folder. dataDir is the data folder itself
// (DataFolder + "data"). Every write replaces the whole file atomically; read and write errors
// throw std::runtime_error.

// "pmsini.ini": the name check, the room-only switch and who may change settings remotely.
struct TPmsIni {
    bool checkLetters = false; // [Max_Letters] Checked, 1 or 0
    int numLetters = 6;        // [Max_Letters] LettersNum
    // [Remote_Settings] AllowFrom: addresses or subnets (a.b.c.d/n) that may use "/sett",
    // separated by commas. Loopback only unless the operator widens it.
    QStringList settingsAllowList = DefaultSettingsAllowList();
    // [Verification] RoomOnly, 1 or 0: a guest may be verified by the room number alone. Unset (off)
    // when the file has no such key; written only when set, so the files of installations that never
    // turn it on stay as they were.
    std::optional<bool> roomOnly = std::nullopt;
    // [Verification] IgnoreAccents, 1 or 0: names are compared without diacritics. Like RoomOnly,
    // unset (off) when missing and written only once set.
    std::optional<bool> ignoreAccents = std::nullopt;
    // [Journal] KeepDays: rows of the posting journal older than this many days are deleted. Only
    // read: the operator sets it by hand, and a write keeps it as it is.
    int journalKeepDays = 400;
    // [Monitoring] AllowFrom: who may read "/health" and "/metrics", written like settingsAllowList. Unset:
    // the list of "/sett" counts. Only read: the operator sets it by hand, and a write keeps it.
    std::optional<QStringList> monitoringAllowList = std::nullopt;
    // [Cache] KeepDays and MaxEntries: the guest cache forgets a device not used for this many days, and
    // remembers this many devices at most. A value below 1 counts as the default. Only read, like KeepDays.
    int cacheKeepDays = kDefaultCacheKeepDays;
    int cacheMaxEntries = kDefaultCacheMaxEntries;

    static constexpr int kDefaultCacheKeepDays = 30;
    static constexpr int kDefaultCacheMaxEntries = 200000;

    static QStringList DefaultSettingsAllowList()
    {
        return {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    }
};
TPmsIni ReadPmsIni(const QString& dataDir);
// [Remote_Settings] Key of pmsini.ini: when set, "/sett" needs a matching key parameter. Empty when
// unset (the default). Only the operator writes it; WritePmsIni keeps it as it is.
QByteArray ReadSettingsKey(const QString& dataDir);
// [Verification] MaxAmount of pmsini.ini: the highest amount a payment may charge, for a property that
// wants one; nullopt when unset (the default: no highest amount). Read like a hotspot's amount, "." as
// the point. Only the operator writes it; WritePmsIni keeps it as it is. Throws std::runtime_error
// for a value that is not an amount of 0 or more.
std::optional<TAmount> ReadMaxAmount(const QString& dataDir);
// Keeps keys of the file that the gateway does not know.
void WritePmsIni(const QString& dataDir, const TPmsIni& ini);

// "payment.dat": true (guests pay) when the file is absent; "0" after trimming spaces means they do
// not pay, anything else that they pay. Throws on an empty file.
bool ReadPaymentDat(const QString& dataDir);
void WritePaymentDat(const QString& dataDir, bool guestPays);

// "micros_payment_method.dat": four lines.
struct TMicrosPaymentMethodFile {
    QByteArray method = "1"; // line 1: Micros and IDS-Micros payment method
    bool useComPort = false; // line 2: "-1" yes, "0" no
    int comPortIndex = -1;   // line 3: position in the serial-port list, -1 for none
    int baudIndex = 7;       // line 4: position in the baud-rate list (7 is 9600)
};
// Creates the file from the defaults when it is missing. Throws on fewer than four lines, a
// non-number in lines 3 or 4, or a line 2 that is neither a number nor True/False.
TMicrosPaymentMethodFile ReadOrCreateMicrosPaymentMethod(const QString& dataDir);
void WriteMicrosPaymentMethod(const QString& dataDir, const TMicrosPaymentMethodFile& file);

// "RoomgateUHLL.AConfig": two plain lines, the UHLL TCP port and the DMM identification.
struct TUhllFile {
    QByteArray port;
    QByteArray dmmId;
};
// nullopt when the file is absent; throws on fewer than two lines.
std::optional<TUhllFile> ReadUhllFile(const QString& dataDir);
void WriteUhllFile(const QString& dataDir, const TUhllFile& file);

// "clarity_tls.dat": one line, the PEM file of certificates a Clarity gateway may present besides the
// system's (kept apart so the main table's fixed layout stays as it is).
// nullopt when the file is absent.
std::optional<QByteArray> ReadClarityCaFile(const QString& dataDir);
void WriteClarityCaFile(const QString& dataDir, const QByteArray& caFile);

namespace PlainFileNames {
inline const QString PmsIni = QStringLiteral("pmsini.ini");
inline const QString Payment = QStringLiteral("payment.dat");
inline const QString MicrosPaymentMethod = QStringLiteral("micros_payment_method.dat");
inline const QString Uhll = QStringLiteral("RoomgateUHLL.AConfig");
inline const QString ClarityTls = QStringLiteral("clarity_tls.dat");
} // namespace PlainFileNames
