// The program's entry: the Qt application, the global application object's
// InitInstance and the message loop. Command-line arguments other than Qt's
// own display options are not looked at.
#include "app.h"

#include <QApplication>
#include <QSettings>
#include <csignal>

int main(int argc, char** argv)
{
    // A file size limit must fail a write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program keeps no settings: Qt's file dialogs would store their
    // history in the user's folder, so their settings go nowhere.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, "/dev/null");
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
