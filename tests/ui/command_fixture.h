// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The main window driven through its commands and drops, with the scripted
// dialogs answering, and what each step added to the log and showed in boxes.
#pragma once

#include "drop.h"
#include "frame_fixture.h"
#include "ipl_cases.h"
#include "kestrin_version.h"
#include "resource.h"
#include "test_support.h"

#include <ostream>
#include <string>
#include <vector>

namespace uitest {

inline const std::string BASE_TITLE = "Kestrin Ver " KESTRIN_VERSION;
inline const std::string NO_NAME_TITLE = BASE_TITLE + " : ";
inline const std::string FILTER = "XDFイメージ・ファイル(*.XDF)|*.XDF|すべてのファイル (*.*)|*.*||";
inline const std::string CANNOT_OPEN = "ファイルが開けませんでした。";
inline const std::string CANNOT_CREATE_OUTPUT = "保存用ファイルが開けませんでした。";
inline const std::string NOTHING_TO_SAVE = "まだXDFを開いていません。";
inline const std::string ERROR_CAPTION = "Kestrin エラー";
inline const std::string NOTICE_CAPTION = "Kestrin メッセージ";
inline const std::vector<std::string> SAVED{"", "保存終了。"};

// The lines an analysis appends: a blank line and the verdict, then for the
// repairable verdicts the prompt to save between blank lines.
inline std::vector<std::string> AnalysisLines(IplVerdict verdict)
{
    const std::string line = cases::Oracle(verdict).line;
    if (!cases::Oracle(verdict).repairable)
        return {"", line};
    return {"", line, "", "修正済のファイルを出力するためには、", "メニューより[保存]を選択して下さい。", ""};
}
inline const std::vector<std::string> V1_OK_ANALYSED = AnalysisLines(IPL_V1_OK);

// A box as the user saw it, with the main window's title while it was up.
struct Box {
    std::string text;
    std::string caption;
    UINT type;
    std::string titleThen;
    bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& box, std::ostream* os)
{
    *os << "{\"" << box.text << "\", \"" << box.caption << "\", type " << box.type << ", title \"" << box.titleThen
        << "\"}";
}

// The verdict box, if any: for versions 1 and 2 it comes before the title
// changes, for the others after the title lost its name.
inline std::vector<Box> AnalysisBoxes(IplVerdict verdict, const std::string& titleBefore)
{
    const cases::ExpectedVerdict& expected = cases::Oracle(verdict);
    if (expected.box.empty())
        return {};
    return {{expected.box, NOTICE_CAPTION, MB_OK, expected.repairable ? titleBefore : NO_NAME_TITLE}};
}

class CommandTest : public FrameTest {
protected:
    void Command(UINT id) { m_pFrame->SendMessage(WM_COMMAND, id); }
    void Open(const std::string& path)
    {
        m_dialogs.Choose(path);
        Command(ID_FILE_OPEN);
    }
    void Save(const std::string& path)
    {
        m_dialogs.Choose(path);
        Command(ID_MENU_SAVE);
    }
    void Drop(std::vector<std::string> paths)
    {
        DropFiles drop{std::move(paths)};
        m_pFrame->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop));
    }
    void Drop(const std::string& path) { Drop(std::vector<std::string>{path}); }

    // The lines appended since the last call.
    std::vector<std::string> TakeLines()
    {
        const auto all = Lines();
        const std::vector<std::string> added(all.begin() + std::ptrdiff_t(m_nSeen), all.end());
        m_nSeen = all.size();
        return added;
    }
    // The texts of the boxes shown since the last call.
    std::vector<std::string> TakeBoxTexts()
    {
        std::vector<std::string> texts;
        for (const RecordedBox& box : m_dialogs.boxes)
            texts.push_back(box.text);
        m_dialogs.boxes.clear();
        return texts;
    }
    // The one box since the last call is the generic error report of an
    // input/output error on path, with the reasons given.
    void ExpectOneErrorReport(const std::string& path, const std::vector<std::string>& reasons = {})
    {
        ASSERT_EQ(m_dialogs.boxes.size(), 1u);
        const RecordedBox box = m_dialogs.boxes.front();
        m_dialogs.boxes.clear();
        EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONSTOP));
        EXPECT_EQ(box.caption, "kestrin");
        EXPECT_NE(box.text.find(path), std::string::npos) << box.text;
        for (const std::string& reason : reasons)
            EXPECT_NE(box.text.find(reason), std::string::npos) << box.text;
    }

    std::size_t m_nSeen = 4;  // the start-up lines
};

}  // namespace uitest
