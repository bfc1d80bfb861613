// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "ordered_window.h"

#include <algorithm>

namespace kcheck {

COrderedWindow::COrderedWindow(Limits limits) : m_limits(limits), m_slots(limits.paths) {}

// Called with m_lock held. Paths put one after another from the same folder count it once, but
// folders A, B, A count as three.
bool COrderedWindow::HasRoom(const Entry& entry) const
{
    if (m_nPut == m_nTaken)
        return true;  // one path always fits, however long
    const bool newFolder = entry.folder && entry.folder != m_lastFolder;
    // A slot stays in use until Take has reported it, so claimed and checked paths still fill the
    // window.
    return m_nPut - m_nTaken < m_slots.size() && m_nBytes + entry.path.size() <= m_limits.pathBytes &&
           m_nFolders + (newFolder ? 1 : 0) <= m_limits.folders;
}

// Moves the entries in as room appears, in batches. On false, some may already be moved from, and
// the vector is not cleared.
bool COrderedWindow::Put(std::vector<Entry>& entries)
{
    std::unique_lock lock(m_lock);
    for (std::size_t i = 0; i < entries.size();) {
        m_cvRoom.wait(lock, [&] { return m_bStopped || m_bNoClaims || HasRoom(entries[i]); });
        if (m_bStopped || m_bNoClaims)
            return false;
        for (; i < entries.size() && HasRoom(entries[i]); ++i) {
            Entry& entry = entries[i];
            Slot& slot = At(m_nPut++);
            // Decided before m_lastFolder changes, and kept in the slot so that Take subtracts
            // exactly what was added here.
            slot.newFolder = entry.folder && entry.folder != m_lastFolder;
            if (entry.folder)
                m_lastFolder = entry.folder;
            m_nFolders += slot.newFolder ? 1 : 0;
            slot.bytes = entry.path.size();
            m_nBytes += slot.bytes;
            slot.entry = std::move(entry);
            slot.done = false;
        }
        // With no worker idle, the thread waiting in Take may be woken instead, to return and have
        // a worker added.
        if (m_nIdleWorkers > 0)
            m_cvWork.notify_all();
        else if (m_bWaitingForReport && WantsWorker())
            m_cvReady.notify_one();
    }
    entries.clear();
    return true;
}

void COrderedWindow::Finish()
{
    const std::lock_guard lock(m_lock);
    m_bFinished = true;
    // Lets go of the window's own hold on the last folder.
    m_lastFolder.reset();
    m_cvWork.notify_all();
    m_cvReady.notify_all();
}

void COrderedWindow::AddWorker()
{
    const std::lock_guard lock(m_lock);
    ++m_nStarting;
}

void COrderedWindow::WorkerNotStarted()
{
    const std::lock_guard lock(m_lock);
    --m_nStarting;
}

bool COrderedWindow::Claim(std::size_t count, std::uint64_t& first, std::vector<Entry>& entries, bool firstClaim)
{
    std::unique_lock lock(m_lock);
    if (firstClaim)
        --m_nStarting;
    ++m_nIdleWorkers;
    m_cvWork.wait(lock, [&] { return m_bStopped || m_bNoClaims || m_nClaimed < m_nPut || m_bFinished; });
    --m_nIdleWorkers;
    // After Finish, paths still unclaimed are handed out; a worker ends only once none are left.
    if (m_bStopped || m_bNoClaims || m_nClaimed == m_nPut)
        return false;
    first = m_nClaimed;
    entries.clear();
    // This worker no longer counts as idle, hence the + 1: with 10 paths unclaimed and 3 others
    // idle, it takes at most 10 / 4 = 2, leaving some for them.
    const std::uint64_t share = std::max<std::uint64_t>(1, (m_nPut - m_nClaimed) / std::uint64_t(m_nIdleWorkers + 1));
    count = std::size_t(std::min<std::uint64_t>(count, share));
    for (; m_nClaimed < m_nPut && entries.size() < count; ++m_nClaimed)
        entries.push_back(std::move(At(m_nClaimed).entry));
    return true;
}

void COrderedWindow::Done(std::uint64_t first, std::vector<Checked>& checked)
{
    const std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < checked.size(); ++i) {
        Slot& slot = At(first + i);
        slot.checked = std::move(checked[i]);
        slot.done = true;
    }
    // Results further on cannot be reported yet: with path 5 next, a batch from 8 wakes nobody,
    // and the batch from 5 does.
    if (m_bWaitingForReport && first <= m_nTaken)
        m_cvReady.notify_one();
}

// Gives the finished results next in order, stopping at the first path not done. True with checked
// empty asks the caller for another worker; false ends the report.
bool COrderedWindow::Take(std::vector<Checked>& checked, bool mayGrow)
{
    std::unique_lock lock(m_lock);
    checked.clear();
    const auto ready = [&] { return m_nTaken < m_nPut && At(m_nTaken).done; };
    m_bWaitingForReport = true;
    m_bMayGrow = mayGrow;
    m_cvReady.wait(lock, [&] {
        return m_bStopped || ready() || ((m_bFinished || m_bNoClaims) && m_nTaken == Last()) || WantsWorker();
    });
    const bool grow = WantsWorker();
    m_bWaitingForReport = false;
    m_bMayGrow = false;
    if (m_bStopped)
        return false;
    for (; ready() && m_nTaken < Last(); ++m_nTaken) {
        Slot& slot = At(m_nTaken);
        m_nBytes -= slot.bytes;
        m_nFolders -= slot.newFolder ? 1 : 0;
        checked.push_back(std::move(slot.checked));
        slot.done = false;
    }
    if (!checked.empty())
        m_cvRoom.notify_one();
    return !checked.empty() || grow;
}

// Put and Claim give up from here on, but batches already claimed can still be handed to Done and
// taken.
void COrderedWindow::StopClaims()
{
    const std::lock_guard lock(m_lock);
    m_bNoClaims = true;
    m_cvRoom.notify_all();
    m_cvWork.notify_all();
    m_cvReady.notify_all();
}

// Unlike StopClaims, this makes Take return false even when results are ready.
void COrderedWindow::Stop()
{
    const std::lock_guard lock(m_lock);
    m_bStopped = true;
    m_cvRoom.notify_all();
    m_cvWork.notify_all();
    m_cvReady.notify_all();
}

// Counts every path put so far, those already reported included.
std::size_t COrderedWindow::Found() const
{
    const std::lock_guard lock(m_lock);
    return std::size_t(m_nPut);
}

bool COrderedWindow::Finished() const
{
    const std::lock_guard lock(m_lock);
    return m_bFinished;
}

}  // namespace kcheck
