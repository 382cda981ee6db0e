// The daemon's epoll event loop on a thread of its own: posts from another thread wake it, timers fire in
// the order they are due and never early, a timer stopped in its own handler stays stopped, and quit()
// ends a loop that is blocked. (Same-thread use is covered by the endpoint tests, which CTest runs on it.)
#include "app/daemon/epolleventdispatcher.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class EpollDispatcher : public ::testing::Test {
protected:
    QThread thread;
    QObject* context = nullptr; // lives on the thread

    void SetUp() override
    {
        thread.setEventDispatcher(new TEpollEventDispatcher);
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
    }
    void TearDown() override
    {
        QMetaObject::invokeMethod(
            context, [c = context] { delete c; }, Qt::BlockingQueuedConnection);
        thread.quit();
        EXPECT_TRUE(thread.wait(5000));
    }
    template <typename F> void onThread(F f) { QMetaObject::invokeMethod(context, f, Qt::QueuedConnection); }
    static bool waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms)
            QThread::msleep(1);
        return done();
    }
};

TEST_F(EpollDispatcher, PostsFromAnotherThreadWakeABlockedLoop)
{
    QThread::msleep(50); // the loop is blocked in epoll_wait, with no timer to end the wait
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> ran{false};
        QElapsedTimer clock;
        clock.start();
        onThread([&ran] { ran = true; });
        ASSERT_TRUE(waitFor([&] { return ran.load(); }, 2000)) << i;
        EXPECT_LT(clock.elapsed(), 1000) << i;
    }
}

TEST_F(EpollDispatcher, TimersFireInTheOrderTheyAreDueAndNeverEarly)
{
    QMutex mutex;
    QList<int> order;
    QList<qint64> late;
    std::atomic<int> fired{0};
    onThread([&, c = context] {
        auto* clock = new QElapsedTimer;
        clock->start();
        for (int ms : {60, 20, 40, 0}) {
            QTimer::singleShot(ms, Qt::PreciseTimer, c, [&, ms, clock] {
                QMutexLocker lock(&mutex);
                order.append(ms);
                late.append(clock->elapsed() - ms);
                if (++fired == 4)
                    delete clock;
            });
        }
    });
    ASSERT_TRUE(waitFor([&] { return fired.load() == 4; }));
    QMutexLocker lock(&mutex);
    EXPECT_EQ(order, (QList<int>{0, 20, 40, 60}));
    for (qint64 l : late)
        EXPECT_GE(l, 0);
}

TEST_F(EpollDispatcher, ARepeatingTimerStoppedInItsHandlerStaysStopped)
{
    std::atomic<int> ticks{0};
    onThread([&, c = context] {
        auto* timer = new QTimer(c);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, c, [&ticks, timer] {
            if (++ticks == 3)
                timer->stop();
        });
        timer->start();
    });
    ASSERT_TRUE(waitFor([&] { return ticks.load() >= 3; }));
    QThread::msleep(100);
    EXPECT_EQ(ticks.load(), 3);
}

TEST_F(EpollDispatcher, SocketNotifiersReportWhatArrivesAndStopWhenDisabled)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::atomic<int> reads{0};
    QSocketNotifier* notifier = nullptr;
    QMetaObject::invokeMethod(
        context,
        [&, c = context] {
            notifier = new QSocketNotifier(pair[0], QSocketNotifier::Read, c);
            QObject::connect(notifier, &QSocketNotifier::activated, c, [&] {
                char buffer[64];
                if (::read(pair[0], buffer, sizeof buffer) > 0)
                    ++reads;
            });
        },
        Qt::BlockingQueuedConnection);
    ASSERT_EQ(::write(pair[1], "a", 1), 1);
    ASSERT_TRUE(waitFor([&] { return reads.load() == 1; }));
    QMetaObject::invokeMethod(
        context, [&] { notifier->setEnabled(false); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(::write(pair[1], "b", 1), 1);
    QThread::msleep(50);
    EXPECT_EQ(reads.load(), 1);
    QMetaObject::invokeMethod(
        context, [&] { notifier->setEnabled(true); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(waitFor([&] { return reads.load() == 2; }));
    QMetaObject::invokeMethod(
        context, [&] { delete notifier; }, Qt::BlockingQueuedConnection);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(EpollDispatcher, QuitEndsABlockedLoop)
{
    QThread::msleep(20);
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(
        context, [c = context] { delete c; }, Qt::BlockingQueuedConnection);
    context = new QObject; // TearDown deletes one on the thread; this one is never moved there
    context->moveToThread(&thread);
    thread.quit();
    EXPECT_TRUE(thread.wait(2000));
    EXPECT_LT(clock.elapsed(), 1000);
    thread.start(); // for TearDown
}

} // namespace
