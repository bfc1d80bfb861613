#include "cli.h"
#include "process.h"
#include "signals.h"

#include <iostream>

int main(int argc, char** argv)
{
    platform::IgnoreFileSizeSignal();
    platform::StopOnSignal();
    std::ios::sync_with_stdio(false);
    return kcheck::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                       platform::IsTerminal(1), platform::IsTerminal(2));
}
