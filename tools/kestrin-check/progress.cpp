// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstring>
#include <string>

namespace kcheck {

namespace {
// Draws one status line over itself: Step redraws it once the starting delay has passed and at
// most once per interval, and Hide wipes it, also on destruction.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
}

Progress::Progress(std::ostream& stream, bool shown, std::size_t total, Clock::duration after)
    : stream_(stream), shown_(shown), total_(total), start_(Clock::now()), after_(after)
{
}

Progress::~Progress() { Hide(); }

void Progress::Step(std::size_t done)
{
    if (!shown_)
        return;
    const Clock::time_point now = Clock::now();
    // After Hide, drawn_ is false, so the next Step draws at once without waiting out the
    // interval.
    if (now - start_ < after_ || (drawn_ && now - drawnAt_ < REDRAW_INTERVAL))
        return;
    stream_ << "\r\033[Kkestrin-check: " << done << " of " << total_ << (final_ ? " paths" : " paths found so far")
             << std::flush;
    drawn_ = true;
    drawnAt_ = now;
}

void Progress::Hide()
{
    // With nothing drawn, no control codes reach the stream.
    if (!drawn_)
        return;
    stream_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

bool ProgressFits(bool terminal, const char* term)
{
    return terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace kcheck
