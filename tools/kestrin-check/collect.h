// Which files a run looks at: the paths given and, with -r, the images found
// below the folders among them.
#pragma once

#include "failure.h"
#include "options.h"

#include <optional>
#include <string>
#include <vector>

namespace kcheck {

// One path of the run: a file to check, or a path that gets only its failure.
struct Entry {
    std::string path;            // the file system's bytes, as given or as found
    std::size_t relativeAt = 0;  // where the part of path that names its repaired copy begins
    std::optional<Failure> failure;
};

// The files named by paths, searching folders when recursive, sorted by path
// and each once.
std::vector<Entry> CollectEntries(const std::vector<std::string>& paths, const CheckOptions& options);

}  // namespace kcheck
