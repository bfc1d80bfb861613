// The program's entry: the Qt application, the global application object's
// InitInstance and the message loop. Command-line arguments other than Qt's
// own display options are not looked at.
#include "app.h"
#include "process.h"

#include <QApplication>

int main(int argc, char** argv)
{
    platform::IgnoreFileSizeSignal();
    QApplication application(argc, argv);
    platform::PrepareApplication();
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
