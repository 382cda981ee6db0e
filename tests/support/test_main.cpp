// Shared main for the unit and integration tests: the engine, sockets and timers
// need a running Qt event loop, which QCoreApplication provides. With ROOMGATE_TEST_DISPATCHER=epoll the
// loop is the daemon's own (CTest runs the endpoint and gateway tests both ways).
#include "app/daemon/epolleventdispatcher.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qgetenv("ROOMGATE_TEST_DISPATCHER") == "epoll")
        QCoreApplication::setEventDispatcher(new TEpollEventDispatcher);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
