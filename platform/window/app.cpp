#include "app.h"

#include "dialogs.h"
#include "qt/desktop_setup.h"
#include "qt/window_host.h"
#include "wnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTimer>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

CWinApp* g_pApp = nullptr;
int g_nReportDepth = 0;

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
        QCoreApplication::exec();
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
        QCoreApplication::exit(exitCode);
}

CWinApp* AfxGetApp() { return g_pApp; }

namespace platform {

void PrepareApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's file dialogs would store their history in the user's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, "/dev/null");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, "/dev/null");
    LoadQtTranslations(QLocale());
    SetApplicationIcon();
}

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

void ReportError(const CWnd* parent, const CString& text)
{
    CWinApp* app = AfxGetApp();
    const CString caption = app ? app->m_pszAppName : ExecutableName();
    const bool painting = parent && parent->GetHost() && parent->GetHost()->IsPainting();
    // A box cannot open in the middle of a paint or of another report: it waits for the loop.
    if (painting || g_nReportDepth > 0) {
        QTimer::singleShot(0, [text, caption] {
            CWinApp* current = AfxGetApp();
            ReportError(current ? current->m_pMainWnd : nullptr, text);
        });
        return;
    }
    ++g_nReportDepth;
    AfxMessageBox(parent, text, caption, MB_OK | MB_ICONSTOP);
    --g_nReportDepth;
}

}  // namespace platform
