// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The arithmetic of the message log: where lines stand for a scroll offset,
// which lines a paint draws, and how the scroll codes move the offset.
#pragma once

#include "win32.h"

#include <cstdint>

// Vertical distance between the tops of consecutive lines; not the font's height.
inline constexpr int LINE_HEIGHT = 12;

// A number of log lines and a client-area height in pixels are distinct
// types, so a call that swaps them does not compile.
struct LineCount {
    std::int32_t value;
};
struct ClientHeight {
    std::int32_t value;
};

// After an append: the newest line's bottom edge at the client area's bottom edge.
int ScrollYAfterAppend(LineCount lines, ClientHeight height);
// The line whose band covers the top pixel row; the remainder of the offset is dropped.
int FirstVisibleLine(int scrollY);
// One past the last line drawn: as many as fit, plus one.
int EndVisibleLine(int first, LineCount lines, ClientHeight height);
// The lowest offset the scroll bar can reach: one line past the newest.
int ScrollBottomLimit(LineCount lines, ClientHeight height);
// The vertical bar's maximum; the bar shows when it is above 0.
int VerticalScrollMax(LineCount lines, ClientHeight height);
// The offset after a scroll code, clamped to the bottom limit and to 0.
int ScrollYAfterCode(int scrollY, UINT code, UINT position, LineCount lines, ClientHeight height);
// The offset after a size change: unchanged, unless every line now fits and
// the first lines lie above the top edge, where no bar could reach them.
int ScrollYAfterResize(int scrollY, LineCount lines, ClientHeight height);
