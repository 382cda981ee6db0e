#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// How a driver's advance wraps the shared sequence number: +1, and a result at or above the bound
// becomes 1 (None never wraps).
enum class TSequenceWrap { None, From9999, From10000, From255 };

// The transaction sequence file: the running number several PMS protocols want in each inquiry or
// posting, kept across restarts. The first line is the number; further lines are kept unchanged.
// Every change is saved at once, atomically, so a crash never leaves a torn file.
class TTransactionLog {
public:
    static constexpr const char* kFileName = "PMSTransactionLog.txt";

    explicit TTransactionLog(const QString& filePath);

    // Reads the file, or creates it holding "1". Throws std::runtime_error when the file cannot be read
    // or written, or its first line is missing or not a whole number.
    void Load();

    qint32 Sequence() const { return FSequence; }
    QByteArray FirstLine() const { return FTransactionLog.value(0); }
    const QList<QByteArray>& Lines() const { return FTransactionLog; }
    QString FilePath() const { return m_path; }

    // Advances the number by the driver's rule, saves, and returns the new number.
    // Throws std::runtime_error when the save fails (the number in memory has advanced all the same,
    // so numbers stay unique for this run).
    qint32 Advance(TSequenceWrap rule);

    // Sets the number (a driver that hands a number back) and saves. Throws like Advance.
    void Store(qint32 value);

    // The number that follows current under a wrap rule.
    static qint32 NextSequence(qint32 current, TSequenceWrap rule);

private:
    void Save() const;

    QString m_path;
    QList<QByteArray> FTransactionLog;
    qint32 FSequence = 0;
};
