// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "cli.h"
#include "descriptor_stream.h"
#include "messages.h"
#include "process.h"
#include "signals.h"
#include "image_file.h"

#include <ostream>
#include <new>

int main(int argc, char** argv)
{
    if (platform::HoldClosedStandardDescriptors() & 1u)
        kcheck::NoteStandardInputClosed();
    platform::IgnoreFileSizeSignal();
    platform::IgnoreBrokenPipeSignal();
    platform::StopOnSignal();
    kcheck::UseUserLanguage(argv[0]);
    // The report and the messages go through writers that a stop signal ends
    // even while a full pipe keeps them waiting.
    platform::DescriptorWriter outBuffer(1);
    platform::DescriptorWriter errBuffer(2);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    err.setf(std::ios::unitbuf);
    try {
        return kcheck::Run(std::vector<std::string>(argv + 1, argv + argc), out, err, platform::IsTerminal(1),
                           platform::IsTerminal(2));
    } catch (const std::bad_alloc&) {
        // Beyond a copy's own buffers, which are reported for their path: the run cannot go on.
        out.flush();
        err << "kestrin-check: " << kcheck::Tr("not enough memory; the run stopped") << '\n';
        return kcheck::EXIT_IO_ERROR;
    }
}
