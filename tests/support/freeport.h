#pragma once
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

// A loopback port nothing listens on (for now): the kernel picks it, the probe lets it go.
inline quint16 FreePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}
