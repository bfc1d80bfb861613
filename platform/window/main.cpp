// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The program's entry: the Qt application, the global application object's
// InitInstance and the message loop. Command-line arguments other than Qt's
// own display options are not looked at.
#include "app.h"
#include "process.h"
#include "qt/application.h"
#include "qt/font_set_up.h"

int main(int argc, char** argv)
{
    platform::IgnoreFileSizeSignal();
    platform::CFontSetUp fonts;
    platform::QtApplication application(argc, argv);
    platform::PrepareApplication();
    fonts.Wait();  // the main window asks for its fonts as it is made
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    if (!app->InitInstance())
        return app->ExitInstance();
    return app->Run();
}
