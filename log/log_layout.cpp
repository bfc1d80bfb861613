// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "log_layout.h"

#include <algorithm>
#include <cstdint>

int ScrollYAfterAppend(LineCount lines, ClientHeight height) { return height.value - lines.value * LINE_HEIGHT; }

int FirstVisibleLine(int scrollY) { return scrollY >= 0 ? 0 : -scrollY / LINE_HEIGHT; }

int EndVisibleLine(int first, LineCount lines, ClientHeight height)
{
    return std::min(lines.value, height.value / LINE_HEIGHT + first + 1);
}

int ScrollBottomLimit(LineCount lines, ClientHeight height) { return height.value - (lines.value + 1) * LINE_HEIGHT; }

int VerticalScrollMax(LineCount lines, ClientHeight height) { return lines.value * LINE_HEIGHT - height.value; }

int ScrollYAfterCode(int scrollY, UINT code, UINT position, LineCount lines, ClientHeight height)
{
    const int bottom = ScrollBottomLimit(lines, height);
    switch (code) {
    case SB_LINEUP: scrollY += LINE_HEIGHT; break;
    case SB_LINEDOWN: scrollY -= LINE_HEIGHT; break;
    case SB_PAGEUP: scrollY += height.value / 2; break;
    case SB_PAGEDOWN: scrollY -= height.value / 2; break;
    // The bar counts pixels downwards from 0, the offset runs the other way.
    case SB_THUMBTRACK: scrollY = -int(position); break;
    case SB_TOP: scrollY = 0; break;
    case SB_BOTTOM: scrollY = bottom; break;
    default: break;
    }
    if (scrollY < bottom)
        scrollY = bottom;
    // Must come after the bottom clamp: 3 lines in a height of 100 give a bottom of 52, which this
    // brings back to 0.
    if (scrollY > 0)
        scrollY = 0;
    return scrollY;
}

int ScrollYAfterResize(int scrollY, LineCount lines, ClientHeight height)
{
    if (scrollY < 0 && std::int64_t(lines.value) * LINE_HEIGHT <= height.value)
        return 0;
    return scrollY;
}
