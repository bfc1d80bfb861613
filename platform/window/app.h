// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CWinApp: the application object, its start-up and its message loop.
#pragma once

#include "exception.h"
#include "text.h"
#include "win32.h"

class CWnd;

class CWinApp {
public:
    // Without a name the application takes the executable's file name
    // without its extension.
    explicit CWinApp(LPCTSTR appName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    // Runs the message loop until the quit message; returns its exit code.
    virtual int Run();
    virtual int ExitInstance() { return m_nExitCode; }

    // Ends the message loop once the current handler returns.
    void PostQuitMessage(int exitCode);
    bool IsQuitPosted() const { return m_bQuitPosted; }

    CWnd* m_pMainWnd = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_pszAppName;

private:
    CWinApp* m_pPrevious;  // the application object this one stands in front of, if any
    bool m_bQuitPosted = false;
    bool m_bRunning = false;
    int m_nExitCode = 0;
};

CWinApp* AfxGetApp();

namespace platform {

// Settings of the Qt application the layer relies on, once it exists: only
// destroying the main window ends the loop, nothing keeps settings, Qt's own
// texts are in the user's language and every window has the program's icon.
// Defined beside the Qt application, in qt/application.cpp.
void PrepareApplication();

// The generic error report for an error that escaped a handler: a box with a
// stop icon, captioned with the application's name.
void ReportError(const CWnd* parent, const CString& text);

// The generic error report's text for any exception in flight.
CString DescribeCurrentException();

}  // namespace platform
