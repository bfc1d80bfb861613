// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// One use of the program from start-up to Exit: the flow CTest also runs
// under valgrind's memcheck, which must find no error and no definite leak.
#include "command_fixture.h"

#include <filesystem>

namespace {

using testutil::ReadBytes;
using testutil::TempDir;
using testutil::WriteBytes;
using uitest::CommandTest;

using Flow = CommandTest;

TEST_F(Flow, OpenSaveDropAnotherAndExit)
{
    TempDir in, out;
    const std::vector<BYTE> image = testutil::Image('1', 64 * 1024);
    WriteBytes((in / "game.xdf"), image);
    WriteBytes((in / "v3.xdf"), cases::With(cases::Resized(cases::Header('2'), 2048), 1, 0x3C));

    Open((in / "game.xdf"));
    EXPECT_EQ(TakeLines(), uitest::V1_OK_ANALYSED);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::string>{"IPLバージョン1ですが、改竄されていないと思います。"});
    EXPECT_EQ(Title(), uitest::BASE_TITLE + " : game.xdf");
    ProcessEvents();

    Save((out / "game.xdf"));
    EXPECT_EQ(TakeLines(), uitest::SAVED);
    EXPECT_EQ(ReadBytes((out / "game.xdf")), cases::Repaired(image, IPL_V1_OK));

    Drop((in / "v3.xdf"));
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"", "IPLバージョン3以上 未対応。"}));
    Open((in / "missing.xdf"));
    Command(ID_MENU_SAVE);
    EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{"ごめんなさい、IPLバージョン3以上には対応していません。",
                                                     uitest::CANNOT_OPEN, uitest::NOTHING_TO_SAVE}));
    ProcessEvents();

    Command(ID_MENU_EXIT);
    m_pFrame = nullptr;  // the window deleted itself
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    EXPECT_EQ(out.Names(), std::vector<std::string>{"game.xdf"});
    EXPECT_EQ(ReadBytes((in / "game.xdf")), image);
}

}  // namespace
