// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Save: when there is nothing to save, over the analysed file, twice, and
// under the longest name and path.
#include "flows.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using namespace uitest;
using Bytes = std::vector<BYTE>;
using LogLines = std::vector<std::string>;
using testutil::Image;
using testutil::ReadBytes;

TEST_F(Flows, SaveBeforeAnyAnalysisAnswersNothingOpenedWithoutADialog)
{
    // Sends the command directly with no answer prepared for a file dialog; the checks below show
    // that the box comes instead of the dialog, not after it.
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
    EXPECT_TRUE(m_dialogs.fileDialogs.empty());
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(Flows, AfterAGoodImageAVersion3OrShortFileLeavesNothingToSave)
{
    const std::string good = m_folder.Write("good.xdf", Image('2', 4096));
    // The first file has byte 1 changed to 0x3C, the second is just 35 bytes long.
    for (const auto& [name, bytes] : {std::pair{"v3.xdf", cases::With(Image('2', 4096), 1, 0x3C)},
                                      std::pair{"short.xdf", cases::Resized(cases::Header('1'), 35)}}) {
        SCOPED_TRACE(name);
        // Analysed anew for each row, so there is an image to save that the bad file must
        // displace. Without this the second row would start with nothing to save and prove
        // nothing.
        AnalyseGood(good);
        Open(m_folder.Write(name, bytes));
        // Discards what opening the bad file reported, so the checks below see the Save command
        // alone.
        TakeLines();
        TakeBoxes();
        // Opening files may already have recorded dialogs, so the count is compared before and
        // after instead of expecting none.
        const std::size_t dialogs = m_dialogs.fileDialogs.size();
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
        EXPECT_EQ(m_dialogs.fileDialogs.size(), dialogs);
    }
    EXPECT_TRUE(m_out.Names().empty());
}

TEST_F(Flows, SavingOverTheAnalysedFileReplacesIt)
{
    // Byte 29 is altered, so the repaired image differs from the file on disk and a Save that
    // wrote nothing would be caught.
    const Bytes altered = cases::With(Image('1', 8192), 29, 0x03);
    const std::string path = OpenToSave(altered, IPL_V1_ALTERED);
    Save(path);
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_EQ(ReadBytes(path), cases::Repaired(altered, IPL_V1_ALTERED));
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"game.xdf"});

    // What is on disk now is the repaired image.
    Open(path);
    EXPECT_EQ(TakeLines(), AnalysisLines(IPL_V1_OK));
}

TEST_F(Flows, SavingTwiceWritesTwoIdenticalFilesAndFourLines)
{
    // Bytes 0 and 1 are both altered, by nesting the two calls.
    const Bytes image = cases::With(cases::With(Image('2', 5000), 0, 0xE9), 1, 0x1C);
    OpenToSave(image, IPL_V2_ALTERED);
    Save(m_out / "one.xdf");
    // Saves again without opening again. Both files are compared with the repair of the same
    // input, so the first Save must not change the image that the second one writes.
    Save(m_out / "two.xdf");
    // Taken once after both Saves: each adds an empty line and the closing message.
    EXPECT_EQ(TakeLines(), (LogLines{"", "保存終了。", "", "保存終了。"}));
    EXPECT_EQ(ReadBytes(m_out / "one.xdf"), cases::Repaired(image, IPL_V2_ALTERED));
    EXPECT_EQ(ReadBytes(m_out / "two.xdf"), cases::Repaired(image, IPL_V2_ALTERED));
    EXPECT_EQ(m_out.Names(), (std::vector<std::string>{"one.xdf", "two.xdf"}));
}

// The temporary file beside the target must fit where the target fits.
TEST_F(Flows, SavesUnderTheLongestNameAndTheLongestPath)
{
    const Bytes image = Image('1', 4096);
    OpenToSave(image, IPL_V1_OK);
    // The first name already has NAME_MAX bytes, so a temporary name made by adding to the
    // target's would be refused with ENAMETOOLONG; the second target puts the same strain on the
    // whole path.
    const std::vector<std::string> targets{m_out / std::string(NAME_MAX, 'n'), LongestPath(m_out)};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target.size());
        Save(target);
        EXPECT_TRUE(TakeBoxes().empty());
        EXPECT_EQ(TakeLines(), SAVED);
        EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V1_OK));
    }
    // Nothing else is left beside them: no temporary file.
    std::vector<std::string> files;
    // Entries are relative to the output folder and include the folders on the long path, so just
    // regular files are kept for the comparison.
    for (const std::string& entry : testutil::EntriesBelow(m_out.Path()))
        if (fs::is_regular_file(m_out / entry))
            files.push_back(m_out / entry);
    // The targets are listed in the order they are saved, so a sorted copy is compared; files
    // keeps the order of the listing, which must be sorted as well.
    std::vector<std::string> sorted = targets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(files, sorted);
}

}  // namespace
