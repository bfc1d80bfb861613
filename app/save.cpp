// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Save writes the repaired copy to a file the user names. The copy goes to a
// file without a name that replaces the target only once it is wholly on disk
// (or, where a replacement would break what the user has, over the target itself).
#include "atomic_file.h"
#include "dialogs.h"
#include "kestrin_frame.h"
#include "texts.h"

void CKestrinFrame::OnFileSave()
{
    const std::int32_t length = m_file.GetImageLength();
    if (length == 0) {
        MessageBox(text::NOTHING_TO_SAVE, text::CAPTION_MESSAGE, MB_OK);
        return;
    }
    CFileDialog dialog(FALSE, text::DEFAULT_EXT, text::SAVE_INITIAL_NAME,
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, text::FILE_FILTER, this);
    if (dialog.DoModal() != IDOK)
        return;

    CAtomicFile output;
    if (!output.Open(dialog.GetPathName(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
        MessageBox(text::CANNOT_CREATE_OUTPUT, text::CAPTION_ERROR, MB_OK);
        return;
    }
    output.Write(m_pRepaired.data(), UINT(length));
    output.Commit();
    AppendLine("");
    AppendLine(text::SAVED);
}
