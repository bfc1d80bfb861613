// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "flows.h"

#include <climits>
#include <filesystem>

namespace uitest {

namespace fs = std::filesystem;

std::string LongestPath(const testutil::TempDir& folder)
{
    std::string path = folder.Path();
    // Each level takes 201 bytes; stopping once 256 or fewer are left keeps the file name within
    // the usual 255-byte limit.
    while (PATH_MAX - 1 - path.size() > 256) {
        path.append(1, '/').append(200, 'd');
        fs::create_directory(path);
    }
    // PATH_MAX counts the closing NUL and the slash takes one more byte, so 256 left gives a
    // 255-byte name.
    const std::size_t nameLength = PATH_MAX - 2 - path.size();
    path.append(1, '/').append(nameLength, 'f');
    testutil::WriteBytes(path, testutil::Image('1', 1024));
    return path;
}

}  // namespace uitest
