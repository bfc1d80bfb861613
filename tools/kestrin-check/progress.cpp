#include "progress.h"

#include <string>

namespace kcheck {

namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);
}

CProgress::CProgress(std::ostream& stream, bool terminal, std::size_t total, Clock::duration after)
    : m_stream(stream), m_bTerminal(terminal), m_nTotal(total), m_tStart(Clock::now()), m_tAfter(after)
{
}

CProgress::~CProgress() { Hide(); }

void CProgress::Step(std::size_t done)
{
    if (!m_bTerminal)
        return;
    const Clock::time_point now = Clock::now();
    if (now - m_tStart < m_tAfter || (m_bShown && now - m_tDrawn < REDRAW_INTERVAL))
        return;
    m_stream << "\r\033[Kkestrin-check: " << done << " of " << m_nTotal << " paths" << std::flush;
    m_bShown = true;
    m_tDrawn = now;
}

void CProgress::Hide()
{
    if (!m_bShown)
        return;
    m_stream << "\r\033[K" << std::flush;
    m_bShown = false;
}

}  // namespace kcheck
