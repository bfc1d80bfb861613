// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Loads that fail, re-reads that fail and a read error while classifying:
// what the user is told and what is left to save.
#include "flows.h"

#include "faulty_calls.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using Bytes = std::vector<BYTE>;
using LogLines = std::vector<std::string>;
using testutil::FaultyCalls;
using testutil::Image;
using testutil::ReadBytes;
using testutil::Sys;

// A load that fails leaves nothing to save, also when an earlier copy exists.
TEST_F(Flows, FailedLoadReportsAndLeavesNothingToSave)
{
    const std::string good = m_folder.Write("good.xdf", Image('2', 4096));
    const Bytes victim = Image('1', 4096);
    const std::vector<std::pair<std::string, std::function<void()>>> ways{
        {"cut below a header between classification and load",
         [&] {
             m_dialogs.duringBox = [&] { fs::resize_file(m_folder / "victim.xdf", 20); };
             Open(m_folder / "victim.xdf");
             m_dialogs.duringBox = nullptr;
         }},
        {"whole-image read comes back short",
         [&] {
             // The classification's read, then half the image, then an end of file.
             FaultyCalls calls;
             calls.Limit(Sys::read, 2048);
             calls.ReturnZero(Sys::read, 3);
             Open(m_folder / "victim.xdf");
         }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        AnalyseGood(good);
        const std::string goodTitle = Title();
        m_folder.Write("victim.xdf", victim);
        open();
        EXPECT_EQ(TakeLines(), (LogLines{"", "IPLバージョン1 正常。", "", "  XDF読み込みエラー。"}));
        const std::string title = NO_NAME_TITLE + "victim.xdf";
        EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{cases::Oracle(IPL_V1_OK).box, NOTICE_CAPTION, MB_OK, goodTitle},
                                                 {"XDFを読み込めませんでした。", ERROR_CAPTION, MB_OK, title}}));
        EXPECT_EQ(Title(), title);
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
    }
    EXPECT_TRUE(m_out.Names().empty());
}

// A header that could not be re-read would carry the digit 0: it is not saved.
TEST_F(Flows, FailedReReadDuringTheRepairLeavesNothingToSave)
{
    AnalyseGood(m_folder.Write("good.xdf", Image('2', 4096)));
    const std::string victim = m_folder.Write("victim.xdf", cases::With(Image('1', 4096), 29, 0x03));
    {
        // The classification's read and the whole image's go through; the re-read fails.
        FaultyCalls calls;
        calls.Fail(Sys::read, 3, EIO);
        Open(victim);
    }
    ExpectOneErrorReport(victim);
    EXPECT_EQ(TakeLines(), (LogLines{"", cases::Oracle(IPL_V1_ALTERED).line}));
    EXPECT_EQ(Title(), NO_NAME_TITLE + "victim.xdf");
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
    EXPECT_TRUE(m_out.Names().empty());
}



// An error while the boot sector is read leaves everything of the last analysis in place.
TEST_F(Flows, ReadErrorWhileClassifyingKeepsTheEarlierCopy)
{
    const Bytes good = Image('2', 4096);
    AnalyseGood(m_folder.Write("good.xdf", good));
    const std::string goodTitle = Title();
    const std::string victim = m_folder.Write("victim.xdf", Image('1', 4096));
    {
        FaultyCalls calls;
        calls.Fail(Sys::read, 1, EIO);
        Open(victim);
    }
    ExpectOneErrorReport(victim);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(Title(), goodTitle);
    Save(m_out / "copy.XDF");
    EXPECT_EQ(ReadBytes(m_out / "copy.XDF"), cases::Repaired(good, IPL_V2_OK));
}

#if !defined(KESTRIN_SANITIZE_ADDRESS)
// Without memory for the repaired copy the image cannot be saved: it is
// reported as a failed load. The address space is limited so that the image
// fits once but not twice.
TEST_F(Flows, NoMemoryForTheCopyIsAFailedLoad)
{
    constexpr std::size_t IMAGE = 256u << 20;
    const std::string path = m_folder / "big.xdf";
    testutil::WriteBytes(path, cases::Header('1'));
    fs::resize_file(path, IMAGE);

    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    const rlimit limited{used + IMAGE + (128u << 20), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    Open(path);
    ::setrlimit(RLIMIT_AS, &saved);

    EXPECT_EQ(TakeLines(), (LogLines{"", "IPLバージョン1 正常。", "", "  XDF読み込みエラー。"}));
    const std::vector<Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (Box{"XDFを読み込めませんでした。", ERROR_CAPTION, MB_OK, NO_NAME_TITLE + "big.xdf"}));
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxes(), NothingToSave());
}
#endif

}  // namespace
