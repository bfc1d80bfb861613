// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// How a start-up probe tells exec_to_paint that its first paint has
// finished: one byte on the descriptor named by KESTRIN_BENCH_PAINT_FD.
#pragma once

#include <cstdlib>
#include <unistd.h>

inline void ReportFirstPaint()
{
    if (const char* fd = std::getenv("KESTRIN_BENCH_PAINT_FD")) {
        [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), "p", 1);
    }
}
