#include "config/atomicfile.h"

#include "base/text8bit.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace {

TAtomicWriteHook& WriteHook()
{
    static TAtomicWriteHook hook;
    return hook;
}

[[noreturn]] void Fail(const QString& path, const QString& why)
{
    throw std::runtime_error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, why).toStdString());
}

// QSaveFile names its temporary file after the target plus a dot and six letters or digits. Checked by
// hand: a regular expression here would be compiled at every start.
bool IsLeftoverTemporaryName(const QString& name)
{
    constexpr qsizetype kRandomLetters = 6;
    const qsizetype randomAt = name.size() - kRandomLetters;
    if (randomAt < 1 || name.at(randomAt - 1) != QLatin1Char('.'))
        return false;
    const QStringView random = QStringView(name).mid(randomAt);
    if (!std::all_of(random.begin(), random.end(), isAsciiLetterOrDigit))
        return false;
    const QStringView target = QStringView(name).left(randomAt - 1);
    if (target.contains(QLatin1Char('\n')))
        return false;
    for (const char* extension : {".ini", ".AConfig", ".dat", ".txt", ".secrets", ".key"}) {
        const QLatin1StringView suffix(extension);
        if (target.size() > suffix.size() && target.endsWith(suffix))
            return true;
    }
    return false;
}

} // namespace

TAtomicWriteHook SetAtomicWriteHookForTests(TAtomicWriteHook hook)
{
    return std::exchange(WriteHook(), std::move(hook));
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write reports success and the flush inside commit() fails unseen, after
    // which Qt renames the short file over the old one (a full disk emptied pmsini.ini that way).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = WriteHook() ? WriteHook()(path, bytes.constData() + done, bytes.size() - done)
                                     : file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString why = WriteHook() ? QStringLiteral("No space left on device") : file.errorString();
            file.cancelWriting(); // the destructor then removes the temporary file
            Fail(path, why);
        }
        done += n;
    }
    // commit() syncs but does not tell whether the sync worked; a delayed allocation failure shows here.
    if (!file.flush() || (file.handle() >= 0 && ::fsync(file.handle()) != 0)) {
        const QString why =
            file.errorString().isEmpty() ? QString::fromLocal8Bit(strerror(errno)) : file.errorString();
        file.cancelWriting();
        Fail(path, why);
    }
    if (!file.commit())
        Fail(path, file.errorString());
}

QStringList RemoveLeftoverTemporaryFiles(const QString& dir)
{
    QStringList removed;
    const QDir folder(dir);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (IsLeftoverTemporaryName(name) && QFile::remove(folder.filePath(name)))
            removed.append(name);
    }
    return removed;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

QList<QByteArray> SplitTextLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(text.mid(start, i - start));
            if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
