// Shared main for the unit and integration tests: the engine, sockets and timers
// need a running Qt event loop, which QCoreApplication provides.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
