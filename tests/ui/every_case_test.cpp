// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Every case of the shared table opened through the menu and saved: the
// verdict's lines, boxes and title, and the repaired image on disk.
#include "flows.h"


namespace {

using namespace uitest;
using testutil::ReadBytes;

// Every case of the shared table, opened and saved.
class EveryCase : public Flows, public testing::WithParamInterface<cases::IplCase> {};

TEST_P(EveryCase, OpenGivesTheVerdictAndSaveWritesTheRepairedImage)
{
    const cases::IplCase& c = GetParam();
    const std::string name = c.name + ".xdf";
    const std::string path = m_folder.Write(name, c.bytes);
    const bool repairs = cases::Oracle(c.verdict).repairable;

    Open(path);
    ExpectFileDialog(0, true);
    EXPECT_EQ(TakeLines(), AnalysisLines(c.verdict));
    EXPECT_EQ(TakeBoxes(), AnalysisBoxes(c.verdict, BASE_TITLE));
    EXPECT_EQ(Title(), NO_NAME_TITLE + (repairs ? name : ""));

    if (!repairs) {
        Command(ID_MENU_SAVE);
        EXPECT_EQ(TakeBoxes(), NothingToSave());
        EXPECT_EQ(m_dialogs.fileDialogs.size(), 1u);
        EXPECT_TRUE(TakeLines().empty());
        EXPECT_TRUE(m_out.Names().empty());
        return;
    }
    Save(m_out / "out.xdf");
    ExpectFileDialog(1, false);
    EXPECT_EQ(ReadBytes(m_out / "out.xdf"), cases::Repaired(c.bytes, c.verdict));
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(m_out.Names(), std::vector<std::string>{"out.xdf"});
    EXPECT_EQ(ReadBytes(path), c.bytes) << "the analysed file is only read";
    EXPECT_EQ(Title(), NO_NAME_TITLE + name);
}

INSTANTIATE_TEST_SUITE_P(SharedTable, EveryCase, testing::ValuesIn(cases::IplCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
