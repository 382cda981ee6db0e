#pragma once
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <gtest/gtest.h>

// A loopback port nothing listens on (for now), for a test to listen on next. It is drawn below the
// kernel's ephemeral range (32768 and up), where the kernel puts every outgoing connection of the tests
// running beside this one: a port the kernel handed out could be taken as one's local port between the
// probe and the test's own listen.
inline quint16 FreePort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}
