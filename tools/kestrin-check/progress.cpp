// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "progress.h"

#include <cstring>
#include <string>

namespace kcheck {

namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
}

Progress::Progress(std::ostream& stream, bool shown, std::size_t total, Clock::duration after)
    : m_stream(stream), m_bShown(shown), m_nTotal(total), m_tStart(Clock::now()), m_tAfter(after)
{
}

Progress::~Progress() { Hide(); }

void Progress::Step(std::size_t done)
{
    if (!m_bShown)
        return;
    const Clock::time_point now = Clock::now();
    if (now - m_tStart < m_tAfter || (m_bDrawn && now - m_tDrawn < REDRAW_INTERVAL))
        return;
    m_stream << "\r\033[Kkestrin-check: " << done << " of " << m_nTotal << (m_bFinal ? " paths" : " paths found so far")
             << std::flush;
    m_bDrawn = true;
    m_tDrawn = now;
}

void Progress::Hide()
{
    if (!m_bDrawn)
        return;
    m_stream << "\r\033[K" << std::flush;
    m_bDrawn = false;
}

bool ProgressFits(bool terminal, const char* term)
{
    return terminal && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace kcheck
