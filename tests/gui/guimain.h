#pragma once
// The main of each window test (included once per test file): widgets need a QApplication. The
// offscreen platform is the default so test discovery runs without a display; a set QT_QPA_PLATFORM
// (xcb under Xvfb) is kept. Offscreen, the screen is 1024 x 768, the smallest a front desk has, so
// the window's place on it is tested on a screen it must fit.
#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryFile screens;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (screens.open() &&
            screens.write(R"({"screens": [{"name": "Desk", "x": 0, "y": 0, "width": 1024, "height": 768,
                                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0 &&
            screens.flush())
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
