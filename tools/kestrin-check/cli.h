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

// Exit status bits; a run adds up the bits of every path.
inline constexpr int EXIT_ALTERED = 1;
inline constexpr int EXIT_UNSUPPORTED = 2;  // unknown, or version 3 and later
inline constexpr int EXIT_IO_ERROR = 4;     // a path could not be read or written
inline constexpr int EXIT_USAGE = 64;

int ExitBitsOf(const Report& report);
// A message on standard error, its bytes shown as the paths are.
void Say(std::ostream& err, std::string_view message);

// Parses args (without the program name), checks every path and returns the
// exit status. Terminal flags tell where a progress line may be drawn (err)
// and whether it must make way for lines (out).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal,
        bool errIsTerminal);

}  // namespace kcheck
