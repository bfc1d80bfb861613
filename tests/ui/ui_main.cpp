// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Runs the UI tests in one process on Qt's offscreen platform, with an
// application object so that a destroyed main window posts its quit. Built
// with KESTRIN_UI_SCALE_FACTOR, it stands for a high-density screen: the
// factor must be in place before the Qt application is made.
#include "app.h"
#include "process.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef KESTRIN_UI_SCALE_FACTOR
    setenv("QT_SCALE_FACTOR", KESTRIN_UI_SCALE_FACTOR, 1);
#endif
    platform::IgnoreFileSizeSignal();
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    platform::PrepareApplication();
    CWinApp app("kestrin");
    return RUN_ALL_TESTS();
}
