// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "log_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(LogLayout, AppendPutsTheNewestLineAtTheBottomEdge)
{
    struct Case { int height, lines, scrollY; };
    for (const Case c : {Case{240, 4, 192}, {240, 20, 0}, {240, 21, -12}, {245, 21, -7}, {0, 1, -12}}) {
        EXPECT_EQ(ScrollYAfterAppend(LineCount{c.lines}, ClientHeight{c.height}), c.scrollY) << c.height << " " << c.lines;
    }
}

TEST(LogLayout, VisibleLines)
{
    struct Case { int scrollY, lines, height, first, end; };
    const Case cases[] = {
        {192, 4, 240, 0, 4},     // start-up: all four from the top
        {-12, 21, 240, 1, 21},   // 21st line appended
        {0, 21, 240, 0, 21},     // one line up: line 20 lies below the edge
        {-24, 21, 240, 2, 21},   // the bottom limit
        {-7, 21, 240, 0, 21},    // a remainder below 12 is dropped
        {-7, 21, 245, 0, 21},
        {-19, 21, 245, 1, 21},
        {-120, 30, 480, 10, 30}, // taller window, same first line
        {-1200000, 100000, 240, 100000, 100000},
        {-120, 100000, 240, 10, 31},  // at most height / 12 + 1 lines
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int first = FirstVisibleLine(c.scrollY);
        EXPECT_EQ(first, c.first) << c.scrollY;
        EXPECT_EQ(EndVisibleLine(first, LineCount{c.lines}, ClientHeight{c.height}), c.end) << c.scrollY << " " << c.lines << " " << c.height;
    }
}

TEST(LogLayout, ScrollCodesMoveAndClamp)
{
    struct Case { int scrollY; UINT code; UINT position; int height, lines, expected; };
    const Case cases[] = {
        {-12, SB_LINEUP, 0, 240, 21, 0},
        {-12, SB_LINEDOWN, 0, 240, 21, -24},      // one line past the newest
        {-24, SB_LINEDOWN, 0, 240, 21, -24},      // held at the bottom limit
        {-120, SB_PAGEUP, 0, 240, 40, 0},
        {-240, SB_PAGEUP, 0, 240, 40, -120},
        {0, SB_PAGEDOWN, 0, 240, 40, -120},
        {-120, SB_PAGEDOWN, 0, 240, 40, -240},
        {-200, SB_PAGEDOWN, 0, 240, 40, -252},    // 240 - 41 * 12
        {-12, SB_THUMBTRACK, 7, 240, 21, -7},
        {-12, SB_THUMBTRACK, 500, 240, 21, -24},
        {-50, SB_TOP, 0, 240, 40, 0},
        {0, SB_BOTTOM, 0, 240, 40, -252},
        {-7, SB_LINEDOWN, 0, 245, 21, -19},
        {-30, SB_THUMBPOSITION, 0, 240, 40, -30},
        {-30, SB_ENDSCROLL, 0, 240, 40, -30},
        {-30, 99, 0, 240, 40, -30},
        {192, SB_ENDSCROLL, 0, 240, 4, 0},        // a positive offset left by an append becomes 0
        {192, SB_BOTTOM, 0, 240, 4, 0},           // all lines and one more fit: always 0
        {-12, SB_PAGEUP, 0, 245, 40, 0},          // half of 245 rounds toward zero: 122
        {-300, SB_PAGEUP, 0, 245, 40, -178},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollYAfterCode(c.scrollY, c.code, c.position, LineCount{c.lines}, ClientHeight{c.height}), c.expected)
            << "from " << c.scrollY << " code " << c.code;
    }
}

TEST(LogLayout, ASizeChangeThatFitsEveryLineShowsTheFirstOneAndOtherwiseMovesNothing)
{
    struct Case { int scrollY, lines, height, expected; };
    const Case cases[] = {
        {-120, 30, 480, 0},      // grown: every line fits, none may stay above the top edge
        {-120, 30, 360, 0},      // exactly fits
        {-120, 30, 359, -120},   // one row short: the bar is there to reach them
        {-24, 21, 240, -24},     // does not fit
        {192, 4, 480, 192},      // a positive offset left by an append stays
        {0, 30, 480, 0},
        {-12, 0, 0, 0},          // minimised, with no line
        {-12, 1, 0, -12},        // minimised: nothing fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollYAfterResize(c.scrollY, LineCount{c.lines}, ClientHeight{c.height}), c.expected)
            << c.scrollY << " " << c.lines << " " << c.height;
    }
}

TEST(LogLayout, VerticalBarShowsOnlyWhenLinesAreTallerThanTheArea)
{
    EXPECT_EQ(VerticalScrollMax(LineCount{4}, ClientHeight{240}), -192);
    EXPECT_EQ(VerticalScrollMax(LineCount{20}, ClientHeight{240}), 0);
    EXPECT_EQ(VerticalScrollMax(LineCount{21}, ClientHeight{240}), 12);
    EXPECT_EQ(VerticalScrollMax(LineCount{30}, ClientHeight{480}), -120);
}

}  // namespace
