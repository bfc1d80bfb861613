// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <utility>

namespace platform {

// Qt's dialogs; defined beside the widgets.
DialogHost& QtDialogs();

namespace {
// Null stands for Qt's dialogs. The host is not owned: whoever sets one keeps it alive until it is
// replaced.
DialogHost* g_pHost = nullptr;
}

DialogHost& GetDialogHost() { return g_pHost ? *g_pHost : QtDialogs(); }

DialogHost* SetDialogHost(DialogHost* host) { return std::exchange(g_pHost, host); }

}  // namespace platform

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent)
{
    m_request.openFileDialog = openFileDialog != FALSE;
    // The strings are copied, so the caller's buffers may go before DoModal; a null one becomes
    // empty text.
    m_request.defaultExt = defaultExt;
    m_request.fileName = fileName;
    m_request.flags = flags;
    m_request.filter = filter;
    m_request.parent = parent;
}

int CFileDialog::DoModal()
{
    const platform::FileDialogAnswer answer = platform::GetDialogHost().RunFileDialog(m_request);
    // Any result but IDOK clears the path, so a cancelled second run does not leave the first
    // run's name behind.
    m_pathName = answer.result == IDOK ? answer.pathName : CString();
    return answer.result;
}

int AfxMessageBox(const CWnd* parent, LPCTSTR text, LPCTSTR caption, UINT type)
{
    return platform::GetDialogHost().RunMessageBox({text, caption, type, parent});
}
