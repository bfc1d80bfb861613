// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "frame_fixture.h"

#include "kestrin_version.h"
#include "resource.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <qt/window_host.h>

namespace {

using StartUp = FrameTest;

// Checks the window just after start-up, before any command: its title, client size, first log
// lines and menu. The fixture makes the frame, and the tests here read it without adding lines or
// opening files.
TEST_F(StartUp, ShowsTitleMenuAndTheFourLinesInA320By240ClientArea)
{
    EXPECT_EQ(Title(), "Kestrin Ver " KESTRIN_VERSION);
    RECT client{};
    m_pFrame->GetClientRect(&client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    EXPECT_EQ(m_pFrame->m_nWidth, 320);
    EXPECT_EQ(m_pFrame->m_nHeight, 240);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"\u3000\u3000●○●○【 Kestrin 】○●○●", "Kestrin プロジェクト", "",
                                                 "IPL部を修復したいXDFを開いて下さい。"}));
    // The offset is the client height less 12 pixels a line: 240 - 4 * 12 = 192. It stays positive
    // while the lines leave room, and then there is no bar.
    EXPECT_EQ(m_pFrame->m_nScrollY, 192);
    EXPECT_FALSE(m_pFrame->IsScrollBarVisible(SB_VERT));
}

TEST_F(StartUp, MenuHasFileWithOpenSaveExitAllEnabled)
{
    auto* bar = m_pFrame->GetHost()->TopLevel()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "ファイル(&F)");
    QMenu* file = bar->actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    // Sent by hand, as the menu is never popped up here: whatever is connected to its opening runs
    // before the items are read.
    emit file->aboutToShow();
    std::vector<std::pair<std::string, unsigned>> items;
    for (QAction* action : file->actions()) {
        items.emplace_back(action->text().toStdString(), action->data().toUInt());
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_EQ(items, (std::vector<std::pair<std::string, unsigned>>{
                         {"開く (&O)", ID_FILE_OPEN}, {"保存(&S)", ID_MENU_SAVE}, {"終了(&X)", ID_MENU_EXIT}}));
}

}  // namespace
