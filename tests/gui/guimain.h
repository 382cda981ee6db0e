#pragma once
// The main of each window test (included once per test file): widgets need a QApplication. The
// offscreen platform is the default so test discovery runs without a display; a set QT_QPA_PLATFORM
// (xcb under Xvfb) is kept.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
