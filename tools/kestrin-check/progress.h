// CProgress: a line on a terminal that tells how far a long run has come.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

namespace kcheck {

class CProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing is ever drawn unless the stream is a terminal; on one, the line
    // appears once the run has lasted longer than after.
    CProgress(std::ostream& stream, bool terminal, std::size_t total,
              Clock::duration after = std::chrono::seconds(1));
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;
    ~CProgress();

    // Counts done paths and redraws the line, a few times a second at most.
    void Step(std::size_t done);
    // Erases the line, so that other output can be written on the terminal.
    void Hide();

private:
    std::ostream& m_stream;
    bool m_bTerminal;
    std::size_t m_nTotal;
    Clock::time_point m_tStart;
    Clock::time_point m_tDrawn;
    Clock::duration m_tAfter;
    bool m_bShown = false;
};

}  // namespace kcheck
