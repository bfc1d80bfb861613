// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The whole program: the command line, the run over every path and the exit
// status. main() only wires it to the process.
#pragma once

#include "report.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kcheck {

// Parses args (without the program name), checks every path and returns the
// exit status. Terminal flags tell where a progress line may be drawn (err)
// and whether it must make way for lines (out).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal);

}  // namespace kcheck
