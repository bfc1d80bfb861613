// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The log store: lines are only ever added, and every append brings the
// newest line to the bottom of the view.
#include "kestrin_frame.h"
#include "log_layout.h"

void CKestrinFrame::AppendLine(CString text)
{
    m_ppLines.push_back(std::make_unique<CString>(std::move(text)));
    ++m_nLines;
    m_nScrollY = ScrollYAfterAppend(LineCount{m_nLines}, ClientHeight{m_nHeight});
    InvalidateRect(nullptr, FALSE);
    NotifyAccessibleLineAdded();
}

int CKestrinFrame::GetAccessibleLineCount() const { return m_nLines; }
CString CKestrinFrame::GetAccessibleLine(int index) const { return *m_ppLines[std::size_t(index)]; }
int CKestrinFrame::GetAccessibleLineHeight() const { return LINE_HEIGHT; }
