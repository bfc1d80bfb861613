// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CKestrinFrame: the main window. It owns all of the program's state: the
// image file, the log and its view, and the repaired copy of the image.
#pragma once

#include "drop.h"
#include "gdi.h"
#include "heap.h"
#include "text.h"
#include "wnd.h"
#include "xdf_file.h"

#include <cstdint>
#include <memory>
#include <vector>

class CKestrinFrame : public CFrameWnd {
public:
    CKestrinFrame();
    ~CKestrinFrame() override;
    const MessageMap* GetMessageMap() const override;

    // The log store: adds text as the newest line and brings it into view.
    void AppendLine(CString text);
    // The log as a screen reader reads it.
    int GetAccessibleLineCount() const override;
    CString GetAccessibleLine(int index) const override;
    int GetAccessibleLineHeight() const override;

    // The log view.
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnVScroll(UINT code, UINT position, CScrollBar* scrollBar);
    void DrawLines(CDC* dc);

    // Commands and the analysis.
    void OnFileOpen();
    void OnDropFiles(HDROP drop);
    void OnFileSave();
    void OnFileExit();
    void AnalyseFile(LPCTSTR path);

    CXdfFile m_file;
    CFont m_font;
    CBitmap m_bitmap;
    std::vector<std::unique_ptr<CString>> m_ppLines;  // oldest first
    std::int32_t m_nLines = 0;
    CHeapBlock m_pRepaired;  // the last analysed image with its header restored
    std::int32_t m_nScrollY = 0;
    std::int32_t m_nWidth = 320;
    std::int32_t m_nHeight = 240;
};
