// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Modal file dialogs and message boxes. They all go through one host, which
// tests replace with a scripted answerer.
#pragma once

#include "text.h"
#include "win32.h"

class CWnd;

namespace platform {

struct FileDialogRequest {
    bool openFileDialog = true;
    CString defaultExt;
    CString fileName;
    DWORD flags = 0;
    CString filter;  // "description|pattern|...||"
    const CWnd* parent = nullptr;
};

struct FileDialogAnswer {
    int result = IDCANCEL;
    CString pathName;
};

struct MessageBoxRequest {
    CString text;
    CString caption;
    UINT type = MB_OK;
    const CWnd* parent = nullptr;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual FileDialogAnswer RunFileDialog(const FileDialogRequest& request) = 0;
    virtual int RunMessageBox(const MessageBoxRequest& request) = 0;
};

DialogHost& GetDialogHost();
// Puts host in place of Qt's dialogs and returns the one before; nullptr
// brings Qt's back.
DialogHost* SetDialogHost(DialogHost* host);

}  // namespace platform

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCTSTR defaultExt = nullptr, LPCTSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                CWnd* parent = nullptr);
    virtual ~CFileDialog() = default;

    // IDOK only when the user confirmed a name.
    virtual int DoModal();
    CString GetPathName() const { return m_pathName; }

private:
    platform::FileDialogRequest m_request;
    CString m_pathName;
};

// A modal box owned by parent (or by no window).
int AfxMessageBox(const CWnd* parent, LPCTSTR text, LPCTSTR caption, UINT type);
