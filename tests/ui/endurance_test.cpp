// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Long runs in one process: thousands of analyses hold no more files open,
// and a log of 100,000 lines costs its lines' own size and paints as fast as
// a short one.
#include "command_fixture.h"

#include "gdi.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#if defined(KESTRIN_SANITIZE_ADDRESS)
// The address sanitizer's own count; its header comes with clang only.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;
using uitest::CommandTest;

// Bytes of the heap in use by the program.
std::size_t HeapInUse()
{
#if defined(KESTRIN_SANITIZE_ADDRESS)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

using Endurance = CommandTest;

// Every case of the shared table and every kind of path that cannot be
// opened, by Open and by drop in turn, with a Save now and then.
TEST_F(Endurance, TenThousandAnalysesHoldNoMoreFilesOpen)
{
    TempDir in, out;
    std::vector<std::string> paths;
    for (const cases::IplCase& c : cases::IplCases()) {
        paths.push_back((in / c.name + ".xdf"));
        testutil::WriteBytes(paths.back(), c.bytes);
    }
    const std::string good = (in / "v1_with_image.xdf");
    paths.push_back((in / "missing.xdf"));
    paths.push_back((in / "folder.xdf"));
    fs::create_directory(paths.back());
    paths.push_back((in / "fifo.xdf"));
    ASSERT_EQ(::mkfifo(paths.back().c_str(), 0644), 0);
    paths.push_back("/dev/null");

    // Once round everything, so that whatever Qt opens once is open.
    for (const std::string& path : paths)
        Open(path);
    Open(good);
    Save((out / "out.xdf"));
    m_dialogs.boxes.clear();
    const int descriptors = testutil::OpenDescriptors();

    constexpr int ANALYSES = 10000;
    for (int i = 1; i <= ANALYSES; ++i) {
        const std::string& path = i % 1000 == 0 ? good : paths[std::size_t(i) % paths.size()];
        if (i % 2)
            Open(path);
        else
            Drop(path);
        if (i % 250 == 0) {
            Save((out / "out.xdf"));
            m_dialogs.answers.clear();  // not taken when there is nothing to save
        }
        m_dialogs.boxes.clear();
        if (i % 1000 == 0) {
            ASSERT_EQ(testutil::OpenDescriptors(), descriptors) << "after " << i << " analyses";
        }
    }
    EXPECT_TRUE(m_dialogs.answers.empty());
    EXPECT_EQ(out.Names(), std::vector<std::string>{"out.xdf"});
    EXPECT_GT(m_pFrame->m_nLines, 2 * ANALYSES);
}

class LongLog : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        platform::SetTextOutObserver([this](int, int, std::string_view text) { m_drawn.emplace_back(text); });
    }
    void TearDown() override
    {
        platform::SetTextOutObserver(nullptr);
        CommandTest::TearDown();
    }
    // Paints once and checks that the paint drew the lines from the first
    // visible one, and no more than fit plus one.
    void PaintAndCheck()
    {
        ProcessEvents();
        m_drawn.clear();
        m_pFrame->InvalidateRect(nullptr, FALSE);
        m_pFrame->UpdateWindow();
        const int height = m_pFrame->m_nHeight;
        const std::size_t most = std::size_t(height / 12 + 1);
        ASSERT_LE(m_drawn.size(), most) << "height " << height;
        const int first = m_pFrame->m_nScrollY >= 0 ? 0 : -m_pFrame->m_nScrollY / 12;
        const std::size_t expected = std::min<std::size_t>(most, std::size_t(m_pFrame->m_nLines - first));
        ASSERT_EQ(m_drawn.size(), expected) << "height " << height << ", first line " << first;
        if (!m_drawn.empty()) {
            ASSERT_EQ(m_drawn.front(), m_pFrame->m_ppLines[std::size_t(first)]->str());
        }
        ++m_nPaints;
    }
    void Scroll(UINT code, UINT position = 0) { m_pFrame->SendMessage(WM_VSCROLL, MakeScrollParam(code, position), 0); }

    std::vector<std::string> m_drawn;
    int m_nPaints = 0;
};

// A line costs its text and a bounded overhead: its string object (32 bytes,
// owned through a pointer), the text's heap block (its bytes and the NUL, once
// longer than the 15 bytes a string keeps inline; the lines here are made
// with no spare capacity), one 8-byte slot of the line array, which doubles
// as it grows (at most 16 bytes a line), and the allocator's header and
// rounding of each of the two blocks (at most 31 bytes each): below 128 bytes
// beyond the text. Painting keeps nothing.
TEST_F(LongLog, HundredThousandLinesCostTheirOwnSizeAndEveryPaintDrawsOnlyWhatFits)
{
    constexpr int LINES = 100000;
    constexpr std::size_t OVERHEAD = 128;
    const std::string text = "IPLバージョン1 おそらく改竄されています！ 行";
    PaintAndCheck();
    const std::size_t before = HeapInUse();
    char number[8];
    for (int i = 0; i < LINES; ++i) {
        std::snprintf(number, sizeof number, "%06d", i);
        m_pFrame->AppendLine(CString(std::string_view(text + number)));
    }
    const std::size_t lineSize = text.size() + 6;
    const std::size_t grown = HeapInUse() - before;
    RecordProperty("heap_bytes_per_line", std::to_string(grown / LINES));
    EXPECT_GE(grown, LINES * lineSize);
    EXPECT_LE(grown, LINES * (lineSize + OVERHEAD)) << grown / LINES << " bytes a line for " << lineSize << " bytes of text";

    // Through the whole log and at odd sizes, twice: the first time Qt fills
    // its caches, the second time nothing may be kept. What Qt holds in
    // flight when the count is taken varies with the machine's load, by up to
    // some 140 KB; a paint that kept one block of the allocator's smallest
    // size (48 bytes) for each line it draws would keep some 400 KB over the
    // sweep's 413 paints, more than the 256 KiB allowed.
    auto sweep = [&] {
        PaintAndCheck();
        Scroll(SB_TOP);
        PaintAndCheck();
        for (int step = 1; step <= 200; ++step) {
            Scroll(SB_THUMBTRACK, UINT(step * (LINES * 12 / 200)));
            PaintAndCheck();
            Scroll(SB_LINEDOWN);
            PaintAndCheck();
        }
        Scroll(SB_BOTTOM);
        PaintAndCheck();
        for (const int height : {245, 1000, 12, 7, 240}) {
            ResizeClientTo(height);
            PaintAndCheck();
            Scroll(SB_PAGEUP);
            PaintAndCheck();
        }
    };
    sweep();
    ProcessEvents();
    const std::size_t warm = HeapInUse();
    sweep();
    ProcessEvents();
    const std::size_t swept = HeapInUse();
    EXPECT_EQ(m_nPaints, 1 + 2 * (2 + 400 + 1 + 10));
    RecordProperty("heap_bytes_kept_by_a_sweep", std::to_string(std::int64_t(swept) - std::int64_t(warm)));
    EXPECT_LE(swept, warm + 256 * 1024) << "bytes kept by " << m_nPaints / 2 << " paints: " << swept - warm;
}

}  // namespace
