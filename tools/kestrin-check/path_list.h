// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Paths read from a list, as --files-from gives them: one a line, or ended by
// NUL bytes as find -print0 writes them.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace kcheck {

// Appends the paths of the list to paths, each as its bytes; empty names are
// skipped (none can name a file), and a last name without its separator
// counts. Returns false when the stream failed before its end.
bool ReadPathList(std::istream& list, char separator, std::vector<std::string>& paths);

// Reads the list named by file ("-": standard input). On failure returns
// false with the reason in error.
bool ReadPathListFile(const std::string& file, char separator, std::vector<std::string>& paths, std::string& error);

}  // namespace kcheck
