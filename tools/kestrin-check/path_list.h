// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Paths read from a list, as --files-from gives them: one a line, or ended by
// NUL bytes as find -print0 writes them.
#pragma once

#include "result.h"

#include <string>
#include <vector>

namespace kcheck {

// Appends the paths of the list named by file ("-": standard input) to
// paths, each as its bytes; empty names are skipped (none can name a file),
// and a last name without its separator counts. A stop signal ends the
// reading with EINTR.
platform::Status ReadPathListFile(const std::string& file, char separator, std::vector<std::string>& paths);

}  // namespace kcheck
