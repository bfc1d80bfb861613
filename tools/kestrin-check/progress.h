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
        total_ = total;
        final_ = final;
    }
    // Erases the line, so that other output can be written on the terminal.
    void Hide();

private:
    std::ostream& stream_;
    bool shown_;
    std::size_t total_;
    Clock::time_point start_;
    Clock::time_point drawnAt_;
    Clock::duration after_;
    bool drawn_ = false;
    bool final_ = true;
};

// Whether a progress line can be drawn on a stream: a terminal that moves the
// cursor, which a TERM that is unset, empty or dumb does not promise.
bool ProgressFits(bool terminal, const char* term);

}  // namespace kcheck
