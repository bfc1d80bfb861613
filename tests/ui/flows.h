// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The main window's commands from end to end, with scripted dialogs and real
// files: a fixture that answers the dialogs, reads the boxes with the title
// they were shown under and holds a folder for images and one for Save.
#pragma once

#include "command_fixture.h"

#include <string>
#include <vector>

namespace uitest {

class Flows : public CommandTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(m_dialogs.answers.empty()) << "a file dialog the test answered was never shown";
        FrameTest::TearDown();
    }

    // The boxes shown since the last call; each must belong to the main window.
    std::vector<Box> TakeBoxes()
    {
        std::vector<Box> boxes;
        for (const RecordedBox& b : m_dialogs.boxes) {
            EXPECT_EQ(b.parent, m_pFrame) << b.text;
            boxes.push_back({b.text, b.caption, b.type, b.titleThen});
        }
        m_dialogs.boxes.clear();
        return boxes;
    }
    std::vector<Box> NothingToSave() const { return {{NOTHING_TO_SAVE, NOTICE_CAPTION, MB_OK, Title()}}; }

    void ExpectFileDialog(std::size_t index, bool open)
    {
        ASSERT_LT(index, m_dialogs.fileDialogs.size());
        const platform::FileDialogRequest& r = m_dialogs.fileDialogs[index];
        EXPECT_EQ(r.openFileDialog, open);
        EXPECT_EQ(r.defaultExt.str(), "XDF");
        EXPECT_EQ(r.fileName.str(), open ? "" : ".XDF");
        EXPECT_EQ(r.flags, open ? DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT) : DWORD(0x806));
        EXPECT_EQ(r.filter.str(), FILTER);
        EXPECT_EQ(r.parent, m_pFrame);
    }

    // Analyses a good image, to be the earlier copy of a later step.
    void AnalyseGood(const std::string& path)
    {
        Open(path);
        ASSERT_EQ(TakeLines(), AnalysisLines(IPL_V2_OK));
        TakeBoxes();
    }

    // Opens image as game.xdf of the images folder, to be saved next: its
    // analysis must give verdict; its lines and boxes are taken. Returns its path.
    std::string OpenToSave(const std::vector<BYTE>& image, IplVerdict verdict)
    {
        const std::string path = m_folder.Write("game.xdf", image);
        Open(path);
        EXPECT_EQ(TakeLines(), AnalysisLines(verdict)) << "the image to save";
        TakeBoxes();
        return path;
    }

    testutil::TempDir m_folder;
    testutil::TempDir m_out;  // where Save writes, so that every file left there is seen
};

// A version-1 image at a path of PATH_MAX - 1 bytes, the longest a path can be.
std::string LongestPath(const testutil::TempDir& folder);

}  // namespace uitest
