// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "app.h"

#include "dialogs.h"
#include "qt/application.h"
#include "qt/window_host.h"

#include <cerrno>
#include <deque>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

CWinApp* g_pApp = nullptr;
int g_nReportDepth = 0;
// Reports that came while a box could not open, shown in order once one can.
std::deque<CString> g_pendingReports;
bool g_bDrainPosted = false;

// The executable's file name without its extension.
CString ExecutableName()
{
    std::string name = program_invocation_short_name;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return CString(name);
}

}  // namespace

CWinApp::CWinApp(LPCTSTR appName)
    : m_pszAppName(appName ? CString(appName) : ExecutableName()), m_pPrevious(std::exchange(g_pApp, this))
{
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = m_pPrevious;
}

int CWinApp::Run()
{
    if (!m_bQuitPosted) {
        m_bRunning = true;
        platform::RunMessageLoop();
        m_bRunning = false;
    }
    return ExitInstance();
}

void CWinApp::PostQuitMessage(int exitCode)
{
    m_bQuitPosted = true;
    m_nExitCode = exitCode;
    // Asked outside the loop, Qt would end every modal loop started later at once.
    if (m_bRunning)
        platform::QuitMessageLoop(exitCode);
}

CWinApp* AfxGetApp() { return g_pApp; }

namespace platform {

CString DescribeCurrentException()
{
    try {
        throw;
    } catch (const CException& error) {
        return error.GetErrorMessage();
    } catch (const std::bad_alloc&) {
        return CString("メモリが足りません。");
    } catch (const std::exception& error) {
        return CString(std::string("内部エラーが発生しました。\n") + error.what());
    } catch (...) {
        return CString("内部エラーが発生しました。");
    }
}

namespace {

void PostPendingReports();

void ShowReport(const CWnd* parent, const CString& text)
{
    CWinApp* app = AfxGetApp();
    const CString caption = app ? app->m_pszAppName : ExecutableName();
    ++g_nReportDepth;
    AfxMessageBox(parent, text, caption, MB_OK | MB_ICONSTOP);
    --g_nReportDepth;
}

// Shows the waiting reports one after the other, when no box is up. A box
// that is up shows them itself once it closes, so nothing waits in a loop.
void ShowPendingReports()
{
    while (g_nReportDepth == 0 && !g_pendingReports.empty()) {
        CWinApp* app = AfxGetApp();
        const CWnd* parent = app ? app->m_pMainWnd : nullptr;
        if (IsAnyWindowPainting()) {
            PostPendingReports();
            return;
        }
        const CString text = g_pendingReports.front();
        g_pendingReports.pop_front();
        ShowReport(parent, text);
    }
}

// One pass of the loop later, at most one at a time.
void PostPendingReports()
{
    if (g_bDrainPosted)
        return;
    g_bDrainPosted = true;
    PostToMessageLoop([] {
        g_bDrainPosted = false;
        ShowPendingReports();
    });
}

}  // namespace

void ReportError(const CWnd* parent, const CString& text)
{
    // A box cannot open in the middle of a paint or of another report: it waits.
    if (IsAnyWindowPainting() || g_nReportDepth > 0 || !g_pendingReports.empty()) {
        g_pendingReports.push_back(text);
        if (g_nReportDepth == 0)
            PostPendingReports();
        return;
    }
    ShowReport(parent, text);
    ShowPendingReports();
}

}  // namespace platform
