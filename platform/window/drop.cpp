// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "drop.h"

#include <cstring>

// Answers queries about one drop's paths until DragFinish empties it; the DropFiles object itself
// is not deleted there, and its flag makes later queries return 0.
UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size)
{
    if (!drop || drop->finished)
        return 0;
    if (index == DRAG_QUERY_COUNT)
        return UINT(drop->paths.size());
    if (index >= drop->paths.size())
        return 0;
    const std::string& path = drop->paths[index];
    if (!buffer)
        return UINT(path.size());
    // The NUL needs room too: a path of 4 bytes fits size 5 but not 4.
    if (path.size() >= size) {
        if (size > 0)
            buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return UINT(path.size());
}

void DragFinish(HDROP drop)
{
    if (!drop)
        return;
    drop->paths.clear();
    drop->finished = true;
}
