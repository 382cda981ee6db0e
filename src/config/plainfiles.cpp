/*
 * Reads and writes the small text files of the data folder: one INI file, handled through
 * TIniDocument, and several files whose meaning depends on line position. Readers load and parse
 * the file on each call, and writers replace it whole through WriteFileAtomically. What a missing
 * file means differs: defaults, an empty result, or, for the Micros payment file, creating it.
 * Content that breaks a positional file's format mostly throws, while bad integers in the INI file
 * quietly fall back to defaults.
 */
#include "config/plainfiles.h"

#include "config/atomicfile.h"
#include "config/inidocument.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace {

// TIniDocument matches these names ignoring ASCII case; this spelling is written only when the
// section has to be added.
const QByteArray kLettersSection = "Max_Letters";
const QByteArray kRemoteSection = "Remote_Settings";
const QByteArray kVerificationSection = "Verification";
const QByteArray kJournalSection = "Journal";
const QByteArray kMonitoringSection = "Monitoring";
const QByteArray kCacheSection = "Cache";

QString PathIn(const QString& dataDir, const QString& name)
{
    return QDir(dataDir).filePath(name);
}

QByteArray JoinLines(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Blanks around the number are accepted. lineNo counts from 1 for the message, so callers pass the
// list index plus one.
int ToInt(const QByteArray& text, const QString& file, int lineNo)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("'%1' is not a valid integer value (%2, line %3)")
                 .arg(QString::fromLatin1(text), file)
                 .arg(lineNo));
    return v;
}

bool ToBool(const QByteArray& text, const QString& file, int lineNo)
{
    const QByteArray t = text.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok);
    // Numbers are tried first and any non-zero one is true, so the "-1" that
    // WriteMicrosPaymentMethod stores reads back as true. The words true and false are accepted in
    // any case.
    if (ok)
        return v != 0;
    if (t.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    Fail(QStringLiteral("'%1' is not a valid boolean value (%2, line %3)")
             .arg(QString::fromLatin1(t), file)
             .arg(lineNo));
}

QStringList ParseAllowList(const QByteArray& text)
{
    QStringList out;
    // Blank entries are dropped: "a, ,b" gives a and b, and an empty value gives an empty list
    // rather than one empty entry.
    for (const QByteArray& part : text.split(',')) {
        const QString entry = QString::fromLatin1(part.trimmed());
        if (!entry.isEmpty())
            out.append(entry);
    }
    return out;
}

int PositiveOr(int value, int fallback)
{
    return value > 0 ? value : fallback;
}

} // namespace

TPmsIni ReadPmsIni(const QString& dataDir)
{
    TPmsIni ini;
    const QString path = PathIn(dataDir, PlainFileNames::PmsIni);
    if (!QFile::exists(path))
        return ini;
    const TIniDocument doc = TIniDocument::Parse(ReadWholeFile(path));
    // Any non-zero integer switches this on; "Checked=yes" is not an integer, falls back to 0 and
    // reads as off.
    ini.checkLetters = doc.IntValue(kLettersSection, "Checked", 0) != 0;
    ini.numLetters = doc.IntValue(kLettersSection, "LettersNum", 6);
    if (const auto allow = doc.Value(kRemoteSection, "AllowFrom"))
        ini.settingsAllowList = ParseAllowList(*allow);
    if (const auto allow = doc.Value(kMonitoringSection, "AllowFrom"))
        ini.monitoringAllowList = ParseAllowList(*allow);
    // Set only when the key is present, so "not configured" stays distinct from "off" and
    // WritePmsIni can leave an absent key absent. A present but non-numeric value reads as off.
    if (doc.Value(kVerificationSection, "RoomOnly"))
        ini.roomOnly = doc.IntValue(kVerificationSection, "RoomOnly", 0) != 0;
    if (doc.Value(kVerificationSection, "IgnoreAccents"))
        ini.ignoreAccents = doc.IntValue(kVerificationSection, "IgnoreAccents", 0) != 0;
    // Unlike the cache limits below, zero and negative values are passed on as written.
    ini.journalKeepDays = doc.IntValue(kJournalSection, "KeepDays", ini.journalKeepDays);
    // The fallback 0 sends an absent or non-numeric key the same way as zero or a negative number,
    // to the default: 30 stays 30, -5 becomes kDefaultCacheKeepDays.
    ini.cacheKeepDays =
        PositiveOr(doc.IntValue(kCacheSection, "KeepDays", 0), TPmsIni::kDefaultCacheKeepDays);
    ini.cacheMaxEntries =
        PositiveOr(doc.IntValue(kCacheSection, "MaxEntries", 0), TPmsIni::kDefaultCacheMaxEntries);
    return ini;
}

QByteArray ReadSettingsKey(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::PmsIni);
    if (!QFile::exists(path))
        return {};
    // A missing section or key gives the same empty result as a missing file, so callers cannot
    // tell these cases apart.
    return TIniDocument::Parse(ReadWholeFile(path)).Value(kRemoteSection, "Key").value_or(QByteArray());
}

std::optional<TAmount> ReadMaxAmount(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::PmsIni);
    if (!QFile::exists(path))
        return std::nullopt;
    const auto text = TIniDocument::Parse(ReadWholeFile(path)).Value(kVerificationSection, "MaxAmount");
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const TAmountReading read = ReadAmount(QString::fromLatin1(*text));
    // A value that cannot be read throws instead of returning nullopt, which would look the same
    // as no maximum being set.
    if (read.kind != TAmountReading::Read)
        Fail(QStringLiteral("'%1' is not an amount of 0 or more ([Verification] MaxAmount, %2)")
                 .arg(QString::fromLatin1(*text), path));
    return read.amount;
}

void WritePmsIni(const QString& dataDir, const TPmsIni& ini)
{
    const QString path = PathIn(dataDir, PlainFileNames::PmsIni);
    // Starting from the existing lines keeps what is not set here, such as the remote key,
    // MaxAmount, the monitoring list and the journal and cache limits. Changes to those fields of
    // ini are not saved by this function.
    TIniDocument doc = QFile::exists(path) ? TIniDocument::Parse(ReadWholeFile(path)) : TIniDocument();
    doc.SetValue(kLettersSection, "Checked", ini.checkLetters ? "1" : "0");
    doc.SetValue(kLettersSection, "LettersNum", QByteArray::number(ini.numLetters));
    doc.SetValue(kRemoteSection, "AllowFrom", ini.settingsAllowList.join(QLatin1Char(',')).toLatin1());
    // An unset option leaves the file's line as it is; it does not remove it.
    if (ini.roomOnly)
        doc.SetValue(kVerificationSection, "RoomOnly", *ini.roomOnly ? "1" : "0");
    if (ini.ignoreAccents)
        doc.SetValue(kVerificationSection, "IgnoreAccents", *ini.ignoreAccents ? "1" : "0");
    WriteFileAtomically(path, doc.ToBytes());
}

bool ReadPaymentDat(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::Payment);
    if (!QFile::exists(path))
        return true;
    const QList<QByteArray> lines = SplitTextLines(ReadWholeFile(path));
    // A file of zero bytes has no lines and throws, whereas a missing file above means true.
    if (lines.isEmpty())
        Fail(QStringLiteral("List index out of bounds (0): %1 is empty").arg(path));
    // Only "0" means false; any other first line, even a blank one, reads as true.
    return lines.first().trimmed() != "0";
}

void WritePaymentDat(const QString& dataDir, bool guestPays)
{
    WriteFileAtomically(PathIn(dataDir, PlainFileNames::Payment), JoinLines({guestPays ? "1" : "0"}));
}

TMicrosPaymentMethodFile ReadOrCreateMicrosPaymentMethod(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::MicrosPaymentMethod);
    if (!QFile::exists(path)) {
        // The defaults are written out at once, so a first read needs a writable folder and throws
        // if the write fails.
        const TMicrosPaymentMethodFile defaults;
        WriteMicrosPaymentMethod(dataDir, defaults);
        return defaults;
    }
    const QList<QByteArray> lines = SplitTextLines(ReadWholeFile(path));
    // Checked before indexing below. Further lines are ignored here and are lost at the next
    // write, which stores exactly these four values.
    if (lines.size() < 4)
        Fail(QStringLiteral("%1 holds %2 lines, four are needed").arg(path).arg(lines.size()));
    TMicrosPaymentMethodFile file;
    file.method = lines[0];
    file.useComPort = ToBool(lines[1], path, 2);
    file.comPortIndex = ToInt(lines[2], path, 3);
    file.baudIndex = ToInt(lines[3], path, 4);
    return file;
}

void WriteMicrosPaymentMethod(const QString& dataDir, const TMicrosPaymentMethodFile& file)
{
    // The order of the lines is the format: it must match the indexes in
    // ReadOrCreateMicrosPaymentMethod.
    WriteFileAtomically(
        PathIn(dataDir, PlainFileNames::MicrosPaymentMethod),
        JoinLines({file.method, file.useComPort ? "-1" : "0", QByteArray::number(file.comPortIndex),
                   QByteArray::number(file.baudIndex)}));
}

std::optional<TUhllFile> ReadUhllFile(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::Uhll);
    if (!QFile::exists(path))
        return std::nullopt;
    const QList<QByteArray> lines = SplitTextLines(ReadWholeFile(path));
    // A missing file returns nullopt, but one that is present and too short is an error. Both
    // lines are returned untrimmed.
    if (lines.size() < 2)
        Fail(QStringLiteral("%1 holds %2 lines, two are needed").arg(path).arg(lines.size()));
    return TUhllFile{lines[0], lines[1]};
}

std::optional<QByteArray> ReadClarityCaFile(const QString& dataDir)
{
    const QString path = PathIn(dataDir, PlainFileNames::ClarityTls);
    if (!QFile::exists(path))
        return std::nullopt;
    // value(0) gives an empty array for a file without lines, so an empty file yields a present
    // but empty result, not nullopt.
    return SplitTextLines(ReadWholeFile(path)).value(0);
}

void WriteClarityCaFile(const QString& dataDir, const QByteArray& caFile)
{
    WriteFileAtomically(PathIn(dataDir, PlainFileNames::ClarityTls), JoinLines({caFile}));
}

void WriteUhllFile(const QString& dataDir, const TUhllFile& file)
{
    WriteFileAtomically(PathIn(dataDir, PlainFileNames::Uhll), JoinLines({file.port, file.dmmId}));
}
