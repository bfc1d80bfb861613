// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Progress: a line on a terminal that tells how far a long run has come.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

namespace kcheck {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing is ever drawn unless shown; then the line appears once the run
    // has lasted longer than after.
    Progress(std::ostream& stream, bool shown, std::size_t total,
              Clock::duration after = std::chrono::seconds(1));
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Counts done paths and redraws the line, a few times a second at most.
    void Step(std::size_t done);
    // The paths known so far; until final the search for more goes on.
    void SetTotal(std::size_t total, bool final)
    {
        m_nTotal = total;
        m_bFinal = final;
    }
    // Erases the line, so that other output can be written on the terminal.
    void Hide();

private:
    std::ostream& m_stream;
    bool m_bShown;
    std::size_t m_nTotal;
    Clock::time_point m_tStart;
    Clock::time_point m_tDrawn;
    Clock::duration m_tAfter;
    bool m_bDrawn = false;
    bool m_bFinal = true;
};

// Whether a progress line can be drawn on a stream: a terminal that moves the
// cursor, which a TERM that is unset, empty or dumb does not promise.
bool ProgressFits(bool terminal, const char* term);

}  // namespace kcheck
