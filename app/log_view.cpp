// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The log view: white on black through a back buffer the size of the client
// area, with the vertical scroll bar kept in step with the log.
#include "kestrin_frame.h"
#include "log_layout.h"

namespace {
constexpr COLORREF BLACK = RGB(0, 0, 0);
constexpr COLORREF WHITE = RGB(255, 255, 255);
constexpr int LOG_FONT_SIZE = 100;  // tenths of a point
constexpr const char* LOG_FONT_FACE = "ＭＳ ゴシック";
}  // namespace

int CKestrinFrame::OnCreate(LPCREATESTRUCT)
{
    CClientDC clientDC(this);
    m_bitmap.DeleteObject();
    m_bitmap.CreateCompatibleBitmap(&clientDC, m_nWidth, m_nHeight);
    CDC memoryDC;
    memoryDC.CreateCompatibleDC(&clientDC);
    memoryDC.SelectObject(&m_bitmap);
    memoryDC.FillSolidRect(0, 0, m_nWidth, m_nHeight, BLACK);
    memoryDC.DeleteDC();

    m_font.DeleteObject();
    m_font.CreatePointFont(LOG_FONT_SIZE, LOG_FONT_FACE);
    return 0;
}

void CKestrinFrame::OnSize(UINT, int cx, int cy)
{
    m_nWidth = cx;
    m_nHeight = cy;
    // Grown so far that the bar goes away, the log shows from its first line.
    m_nScrollY = ScrollYAfterResize(m_nScrollY, LineCount{m_nLines}, ClientHeight{m_nHeight});
    // Not cleared: every paint clears the buffer before drawing.
    CClientDC clientDC(this);
    m_bitmap.DeleteObject();
    m_bitmap.CreateCompatibleBitmap(&clientDC, cx, cy);
    InvalidateRect(nullptr, FALSE);
}

void CKestrinFrame::OnPaint()
{
    CPaintDC dc(this);
    CDC memoryDC;
    memoryDC.CreateCompatibleDC(&dc);
    memoryDC.SelectObject(&m_bitmap);
    memoryDC.FillSolidRect(0, 0, m_nWidth, m_nHeight, BLACK);
    DrawLines(&memoryDC);

    // Showing or hiding the vertical bar resizes the client area inside these
    // calls; the buffer selected above stays valid for this paint.
    SetScrollRange(SB_HORZ, 0, 0, TRUE);
    SetScrollRange(SB_VERT, 0, VerticalScrollMax(LineCount{m_nLines}, ClientHeight{m_nHeight}), TRUE);
    SetScrollPos(SB_HORZ, 0, TRUE);
    SetScrollPos(SB_VERT, -m_nScrollY, TRUE);

    dc.BitBlt(0, 0, m_nWidth, m_nHeight, &memoryDC, 0, 0, SRCCOPY);
    memoryDC.DeleteDC();
}

void CKestrinFrame::DrawLines(CDC* dc)
{
    dc->SetTextAlign(TA_LEFT | TA_TOP | TA_NOUPDATECP);
    dc->SetBkColor(BLACK);
    dc->SetTextColor(WHITE);
    dc->SelectObject(&m_font);
    const int first = FirstVisibleLine(m_nScrollY);
    const int end = EndVisibleLine(first, LineCount{m_nLines}, ClientHeight{m_nHeight});
    for (int i = first; i < end; ++i) {
        const CString& line = *m_ppLines[std::size_t(i)];
        dc->TextOut(0, (i - first) * LINE_HEIGHT, line, line.GetLength());
    }
}

void CKestrinFrame::OnVScroll(UINT code, UINT position, CScrollBar*)
{
    m_nScrollY = ScrollYAfterCode(m_nScrollY, code, position, LineCount{m_nLines}, ClientHeight{m_nHeight});
    InvalidateRect(nullptr, TRUE);
}
