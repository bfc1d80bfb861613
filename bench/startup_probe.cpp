// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Linked into the shipped program's main and application object, this ends
// the program once its first paint has drawn the four start-up lines: right
// after that paint has finished, the event loop reports it and destroys the
// main window, as the close box does.
#include "app.h"
#include "gdi.h"
#include "paint_report.h"
#include "wnd.h"

#include <QTimer>

namespace {

constexpr int STARTUP_LINES = 4;

const bool g_bInstalled = [] {
    platform::SetTextOutObserver([drawn = 0](int, int, std::string_view) mutable {
        if (++drawn != STARTUP_LINES)
            return;
        QTimer::singleShot(0, [] {
            ReportFirstPaint();
            if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd)
                app->m_pMainWnd->DestroyWindow();
        });
    });
    return true;
}();

}  // namespace
