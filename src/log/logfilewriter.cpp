#include "log/logfilewriter.h"

#include "base/timing.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QByteArray joinLines(const QList<QByteArray>& lines)
{
    qsizetype size = 0;
    for (const QByteArray& line : lines)
        size += line.size() + kLineEnd.size();
    QByteArray all;
    all.reserve(size);
    for (const QByteArray& line : lines) {
        all += line;
        all += kLineEnd;
    }
    return all;
}

void openForAppend(QFile& file, const QString& path)
{
    file.close();
    file.setFileName(path);
    // Unbuffered: the lines reach the file in the one write, not when Qt's buffer fills.
    file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}
} // namespace

TLogFileWriter::TLogFileWriter(const QString& path)
    : m_path(path), m_delay(timings().logWriteDelayMs), m_thread([this] { run(); })
{}

TLogFileWriter::~TLogFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workWaiting.notify_one();
    m_thread.join();
}

void TLogFileWriter::append(QByteArray lines)
{
    hand({false, std::move(lines), {}, {}, -1});
}

void TLogFileWriter::replace(QList<QByteArray> lines)
{
    hand({true, {}, std::move(lines), {}, -1});
}

void TLogFileWriter::echo(int descriptor, QByteArray lines)
{
    hand({false, {}, {}, std::move(lines), descriptor});
}

bool TLogFileWriter::writeWhole(int descriptor, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

void TLogFileWriter::hand(TWork work)
{
    bool wasEmpty;
    {
        std::lock_guard lock(m_mutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(work));
    }
    // A writer that is busy looks at the queue again before it sleeps.
    if (wasEmpty)
        m_workWaiting.notify_one();
}

void TLogFileWriter::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    m_flushWanted = true;
    m_workWaiting.notify_one();
    m_allTried.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    m_flushWanted = false;
}

void TLogFileWriter::run()
{
    QFile file;
    for (;;) {
        std::deque<TWork> batch;
        {
            std::unique_lock lock(m_mutex);
            m_workWaiting.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            // Hand-overs meanwhile find the queue not empty and wake nobody.
            m_workWaiting.wait_for(lock, m_delay, [this] { return m_stopping || m_flushWanted; });
            if (m_queue.empty())
                return; // stopping, and everything is written
            batch.swap(m_queue);
            m_busy = true;
        }
        writeEchoes(batch);
        write(batch, file);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_allTried.notify_all();
    }
}

// The echoes of a gathering, in order, one write for each descriptor in turn. What the descriptor refuses
// is not tried again: the file keeps the lines.
void TLogFileWriter::writeEchoes(const std::deque<TWork>& batch)
{
    QByteArray gathered;
    int to = -1;
    for (const TWork& work : batch) {
        if (work.echo.isEmpty())
            continue;
        if (work.echoTo != to && !gathered.isEmpty()) {
            writeWhole(to, gathered);
            gathered.clear();
        }
        to = work.echoTo;
        gathered += work.echo;
    }
    if (!gathered.isEmpty())
        writeWhole(to, gathered);
}

// Everything before the last replace is in that replace; the appends after it go out in one write.
void TLogFileWriter::write(std::deque<TWork>& batch, QFile& file)
{
    auto work = batch.begin();
    for (auto it = batch.begin(); it != batch.end(); ++it)
        if (it->replace)
            work = it;
    if (work->replace) {
        m_unwritten = joinLines(work->lines);
        m_unwrittenIsWhole = true;
        ++work;
    }
    for (; work != batch.end(); ++work)
        m_unwritten += work->bytes;

    if (m_unwrittenIsWhole) {
        if (rewrite(m_unwritten, file)) {
            m_unwritten.clear();
            m_unwrittenIsWhole = false;
        }
        return;
    }
    if (m_unwritten.isEmpty())
        return;
    if (!file.isOpen())
        openForAppend(file, m_path); // at the first lines, or again when the folder was missing
    // One write of whole lines: a crash can cut at most the last line short, never garble earlier ones.
    if (file.isOpen() && file.write(m_unwritten) == m_unwritten.size())
        m_unwritten.clear();
}

bool TLogFileWriter::rewrite(const QByteArray& whole, QFile& file)
{
    QSaveFile saved(m_path);
    const bool done =
        saved.open(QIODevice::WriteOnly) && saved.write(whole) == whole.size() && saved.commit();
    // The kept descriptor still points at the replaced file.
    openForAppend(file, m_path);
    return done;
}
