// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "kestrin_frame.h"

#include "globals.h"
#include "resource.h"
#include "texts.h"

const CString g_strTitle(text::TITLE);

const MessageMap* CKestrinFrame::GetMessageMap() const
{
    static const MessageMap map{CFrameWnd::GetThisMessageMap(), {
        OnWmCreate(&CKestrinFrame::OnCreate),
        OnWmSize(&CKestrinFrame::OnSize),
        OnWmPaint(&CKestrinFrame::OnPaint),
        OnWmVScroll(&CKestrinFrame::OnVScroll),
        OnWmDropFiles(&CKestrinFrame::OnDropFiles),
        OnCommand(ID_FILE_OPEN, &CKestrinFrame::OnFileOpen),
        OnCommand(ID_MENU_SAVE, &CKestrinFrame::OnFileSave),
        OnCommand(ID_MENU_EXIT, &CKestrinFrame::OnFileExit),
    }};
    return &map;
}

CKestrinFrame::CKestrinFrame()
{
    // m_nWidth and m_nHeight already hold 320 × 240: the creation handler sizes the back buffer from them.
    const RECT rect{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + m_nWidth, CW_USEDEFAULT + m_nHeight};
    Create(nullptr, g_strTitle, WS_OVERLAPPEDWINDOW, rect, nullptr, LoadMenuResource(IDR_MAINMENU), 0, nullptr);
    DragAcceptFiles(TRUE);

    // Grow the window by what its menu bar and edges take, so that the client area is 320 × 240.
    RECT client{};
    RECT window{};
    GetClientRect(&client);
    GetWindowRect(&window);
    MoveWindow(window.left, window.top, (window.right - window.left) + (m_nWidth - client.right),
               (window.bottom - window.top) + (m_nHeight - client.bottom), TRUE);

    m_pRepaired.Free();
    m_ppLines.clear();
    m_nLines = 0;
    m_nScrollY = 0;
    AppendLine(text::BANNER);
    AppendLine(text::CREDIT);
    AppendLine("");
    AppendLine(text::PROMPT_OPEN);
}

CKestrinFrame::~CKestrinFrame() = default;

void CKestrinFrame::OnFileExit()
{
    m_pRepaired.Free();
    m_file.Abort();
    // The window object is gone once this returns.
    DestroyWindow();
}
