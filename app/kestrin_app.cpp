// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "kestrin_app.h"

#include "kestrin_frame.h"

BOOL CKestrinApp::InitInstance()
{
    // The frame deletes itself once its window is destroyed.
    auto* frame = new CKestrinFrame;
    if (!frame->IsWindow()) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    m_pMainWnd->ShowWindow(m_nCmdShow);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}
