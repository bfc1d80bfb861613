// The main window driven through its commands and drops, with the scripted
// dialogs answering, and what each step added to the log and showed in boxes.
#pragma once

#include "drop.h"
#include "frame_fixture.h"
#include "ipl_cases.h"
#include "kestrin_version.h"
#include "resource.h"
#include "test_support.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace uitest {

inline const std::string BASE_TITLE = "Kestrin Ver " KESTRIN_VERSION;
inline const std::string CANNOT_OPEN = "ファイルが開けませんでした。";
inline const std::string CANNOT_CREATE_OUTPUT = "保存用ファイルが開けませんでした。";
inline const std::string NOTHING_TO_SAVE = "まだXDFを開いていません。";
inline const std::string ERROR_CAPTION = "Kestrin エラー";
inline const std::string NOTICE_CAPTION = "Kestrin メッセージ";
inline const std::vector<std::string> SAVED{"", "保存終了。"};
inline const std::vector<std::string> V1_OK_ANALYSED{
    "", "IPLバージョン1 正常。", "", "修正済のファイルを出力するためには、", "メニューより[保存]を選択して下さい。", ""};

// A version-1 image with numbered bytes after its header.
inline std::vector<BYTE> V1Image(std::size_t size)
{
    std::vector<BYTE> image = testutil::Pattern(size);
    const std::vector<BYTE> header = cases::Header('1');
    std::copy(header.begin(), header.end(), image.begin());
    return image;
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
    void ExpectOneErrorReport(const std::string& path, std::initializer_list<std::string> reasons = {})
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
