// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The run over every path: the search, the checks (one after the other, or
// by a pool of workers), the lines in the order of the paths and the exit
// status.
#pragma once

#include "options.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kcheck {

class Progress;

// Checks every path and writes its line to out; returns the exit bits of all
// paths. The progress line makes way for lines when out is a terminal too.
int CheckPaths(const std::vector<std::string>& paths, const CheckOptions& options, std::ostream& out,
               std::ostream& err, Progress& progress, bool outIsTerminal, bool errIsTerminal);

}  // namespace kcheck
