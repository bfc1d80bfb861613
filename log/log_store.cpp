// The log store: lines are only ever added, and every append brings the
// newest line to the bottom of the view.
#include "kestrin_frame.h"
#include "log_layout.h"

void CKestrinFrame::AppendLine(CString text)
{
    m_ppLines.push_back(std::make_unique<CString>(std::move(text)));
    ++m_nLines;
    m_nScrollY = ScrollYAfterAppend(m_nHeight, m_nLines);
    InvalidateRect(nullptr, FALSE);
}
