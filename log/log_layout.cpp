#include "log_layout.h"

#include <algorithm>

int ScrollYAfterAppend(int height, int lines) { return height - lines * LINE_HEIGHT; }

int FirstVisibleLine(int scrollY) { return scrollY >= 0 ? 0 : -scrollY / LINE_HEIGHT; }

int EndVisibleLine(int first, int lines, int height) { return std::min(lines, height / LINE_HEIGHT + first + 1); }

int ScrollBottomLimit(int height, int lines) { return height - (lines + 1) * LINE_HEIGHT; }

int VerticalScrollMax(int lines, int height) { return lines * LINE_HEIGHT - height; }

int ScrollYAfterCode(int scrollY, UINT code, UINT position, int height, int lines)
{
    const int bottom = ScrollBottomLimit(height, lines);
    switch (code) {
    case SB_LINEUP: scrollY += LINE_HEIGHT; break;
    case SB_LINEDOWN: scrollY -= LINE_HEIGHT; break;
    case SB_PAGEUP: scrollY += height / 2; break;
    case SB_PAGEDOWN: scrollY -= height / 2; break;
    case SB_THUMBTRACK: scrollY = -int(position); break;
    case SB_TOP: scrollY = 0; break;
    case SB_BOTTOM: scrollY = bottom; break;
    default: break;
    }
    if (scrollY < bottom)
        scrollY = bottom;
    if (scrollY > 0)
        scrollY = 0;
    return scrollY;
}
