// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Open and drop hand a path to the analysis, which judges the boot sector,
// reports the verdict and prepares the repaired copy that Save writes.
#include "dialogs.h"
#include "globals.h"
#include "kestrin_frame.h"
#include "texts.h"
#include "verdict_texts.h"

char g_szDropPath[DROP_PATH_SIZE];

void CKestrinFrame::OnFileOpen()
{
    CFileDialog dialog(TRUE, text::DEFAULT_EXT, "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, text::FILE_FILTER, this);
    if (dialog.DoModal() == IDOK)
        AnalyseFile(dialog.GetPathName());
}

void CKestrinFrame::OnDropFiles(HDROP drop)
{
    const UINT length = DragQueryFile(drop, 0, g_szDropPath, sizeof g_szDropPath);
    DragFinish(drop);
    // A path too long for the buffer is refused, never opened cut short.
    if (length == 0) {
        MessageBox(text::CANNOT_OPEN, text::CAPTION_ERROR, MB_OK);
        return;
    }
    AnalyseFile(g_szDropPath);
}

void CKestrinFrame::AnalyseFile(LPCTSTR path)
{
    if (!m_file.Open(path, CFile::modeRead | CFile::shareDenyNone)) {
        MessageBox(text::CANNOT_OPEN, text::CAPTION_ERROR, MB_OK);
        return;
    }

    const IplVerdict verdict = m_file.ClassifyIpl();
    const IplVerdictTexts& texts = VerdictTextsOf(verdict);
    AppendLine("");
    AppendLine(texts.line);
    if (!DescribeVerdict(verdict).repairable) {
        SetWindowText(g_strTitle + text::TITLE_SEPARATOR);
        MessageBox(texts.box, text::CAPTION_MESSAGE, MB_OK);
        return;
    }
    if (texts.box)
        MessageBox(texts.box, text::CAPTION_MESSAGE, MB_OK);

    SetWindowText(g_strTitle + text::TITLE_SEPARATOR + m_file.GetFileName());
    const std::uint32_t read = m_file.LoadImage();
    // Without room for the copy the image cannot be saved, so it counts as not loaded.
    if (read == 0 || read != std::uint32_t(m_file.GetImageLength()) || !m_pRepaired.Resize(read)) {
        m_file.DropImage();
        AppendLine("");
        AppendLine(text::LOAD_ERROR_LINE);
        MessageBox(text::LOAD_ERROR_BOX, text::CAPTION_ERROR, MB_OK);
        return;
    }
    m_file.CopyImage(m_pRepaired.data(), 0, std::int32_t(read));
    m_file.RestoreHeader(m_pRepaired.data(), 0, m_file.GetHeaderSize());

    AppendLine("");
    AppendLine(text::SAVE_PROMPT_1);
    AppendLine(text::SAVE_PROMPT_2);
    AppendLine("");
}
