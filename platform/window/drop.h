// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Files dropped on a window, as WM_DROPFILES hands them over.
#pragma once

#include "win32.h"

#include <climits>
#include <string>
#include <vector>

// The paths of one drop, as the file system's bytes.
struct DropFiles {
    std::vector<std::string> paths;
    bool finished = false;
};
using HDROP = DropFiles*;

inline constexpr UINT DRAG_QUERY_COUNT = 0xFFFFFFFF;
// Room for any path the system can open, with its NUL.
inline constexpr UINT DROP_PATH_SIZE = PATH_MAX;

// With DRAG_QUERY_COUNT: the number of files. With no buffer: the length of
// path index. Otherwise copies path index with its NUL and returns its length;
// a path that does not fit is never cut: the buffer is left empty and 0 returned.
UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size);
// Releases the drop; its paths are gone afterwards.
void DragFinish(HDROP drop);
