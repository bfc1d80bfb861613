// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "cli.h"
#include "messages.h"
#include "process.h"
#include "signals.h"

#include <iostream>
#include <new>

int main(int argc, char** argv)
{
    platform::IgnoreFileSizeSignal();
    platform::StopOnSignal();
    std::ios::sync_with_stdio(false);
    kcheck::UseUserLanguage(argv[0]);
    try {
        return kcheck::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                           platform::IsTerminal(1), platform::IsTerminal(2));
    } catch (const std::bad_alloc&) {
        // Beyond a copy's own buffers, which are reported for their path: the run cannot go on.
        std::cout.flush();
        std::cerr << "kestrin-check: " << kcheck::Tr("not enough memory; the run stopped") << '\n';
        return kcheck::EXIT_IO_ERROR;
    }
}
