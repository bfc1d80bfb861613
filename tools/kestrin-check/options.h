// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the command line asks of one run of kestrin-check.
#pragma once

#include "boot_sector.h"

#include <string>

namespace kcheck {

struct CheckOptions {
    bool recursive = false;
    bool all = false;  // with recursive: every regular file, not only images by their names
    bool explain = false;
    bool json = false;
    bool force = false;
    bool quiet = false;  // only the lines of paths that set an exit status bit
    std::string outputDir;  // empty: no repaired copies
    ContainerChoice format = ContainerChoice::Auto;
    unsigned jobs = 1;          // paths checked at once; 1 checks one after the other in one thread
    bool jobsAsNeeded = false;  // jobs is the most: a thread is added once those before it are busy
    bool standardInput = false; // the path "-" is standard input
};

}  // namespace kcheck
