// The Qt layer's tests run under one QApplication (offscreen unless a
// display is given), with a settings folder of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "IsolatedUserSettings.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const vrel::test::IsolatedUserSettings settings;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
