#include "app/core/homelock.h"

#include "support/temphome.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gateways started at the same moment on one home folder: exactly one may have it, however their
// creating, checking and removing of the lock file interleave (each lock is its own open file, so they
// contend in one process as separate processes do).
TEST(HomeLock, OfGatewaysStartingTogetherExactlyOneHasTheFolder)
{
    TempHome home;
    constexpr int kGateways = 6;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // Half the rounds begin with a lock file a dead gateway left behind, empty.
        if (round % 2 == 1) {
            QFile stale(QDir(home.path()).filePath(THomeLock::LockFileName()));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        }
        std::vector<std::unique_ptr<THomeLock>> locks;
        for (int i = 0; i < kGateways; ++i)
            locks.push_back(std::make_unique<THomeLock>(home.path()));
        std::atomic<int> locked{0};
        std::barrier start(kGateways);
        std::vector<std::thread> threads;
        for (int i = 0; i < kGateways; ++i)
            threads.emplace_back([&, i] {
                QString why;
                start.arrive_and_wait();
                if (locks[size_t(i)]->tryLock(why) == THomeLock::TResult::Locked)
                    ++locked;
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(locked.load(), 1) << "round " << round;
        locks.clear(); // the holder removes its file
        ASSERT_FALSE(QFile::exists(QDir(home.path()).filePath(THomeLock::LockFileName()))) << round;
    }
}

} // namespace
