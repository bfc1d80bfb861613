// Runs the UI tests in one process on Qt's offscreen platform, with an
// application object so that a destroyed main window posts its quit.
#include "app.h"

#include <QApplication>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("kestrin") {}
};
}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::signal(SIGXFSZ, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    platform::PrepareApplication();
    TestApp app;
    return RUN_ALL_TESTS();
}
