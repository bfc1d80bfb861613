// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// COrderedWindow: the paths in flight between the search, the workers that
// check them and the report, which takes them back in the order the search
// gave them, however the checks overtake one another.
#pragma once

#include "checker.h"
#include "collect.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kcheck {

class COrderedWindow {
public:
    // At most this many paths are in flight, holding at most so many bytes
    // of path and so many folders open, so that neither memory nor
    // descriptors grow with the size or the depth of a tree.
    struct Limits {
        std::size_t paths;
        std::size_t pathBytes;
        std::size_t folders;
    };
    explicit COrderedWindow(Limits limits);

    // The search: gives the next paths, waiting for room as needed; false
    // once stopped. entries is left empty.
    bool Put(std::vector<Entry>& entries);
    // The search has given every path.
    void Finish();
    // A worker: takes up to count paths in order (no more than its share of
    // those waiting), waiting for one, and gives the first one's number.
    // False once every path was taken, or stopped.
    bool Claim(std::size_t count, std::uint64_t& first, std::vector<Entry>& entries, bool firstClaim);
    // A worker: what it found of the paths it claimed from first on.
    void Done(std::uint64_t first, std::vector<Checked>& checked);
    // The report: every path checked that is ready in order, waiting for the
    // next one. With mayGrow, the wait also ends (with none) when paths wait
    // and no worker is free to take them. False at the end, or once stopped.
    bool Take(std::vector<Checked>& checked, bool mayGrow);
    // A worker is about to start; it counts as free until its first claim.
    void AddWorker();
    // The worker added last could not be started.
    void WorkerNotStarted();
    // Ends the run early: every wait returns false.
    void Stop();
    // Lets the paths claimed be finished and taken, and no others: the
    // search and the workers stop, and Take ends once it has every path claimed.
    void StopClaims();

    // The paths the search has given so far, and whether it gave them all.
    std::size_t Found() const;
    bool Finished() const;

private:
    struct Slot {
        Entry entry;
        Checked checked;
        std::size_t bytes = 0;  // of its path
        bool done = false;
        bool newFolder = false;  // its folder is not the one of the path before
    };
    Slot& At(std::uint64_t number) { return m_slots[number % m_slots.size()]; }
    bool HasRoom(const Entry& entry) const;
    bool WantsWorker() const
    {
        return m_bMayGrow && !m_bNoClaims && m_nIdleWorkers + m_nStarting == 0 && m_nClaimed < m_nPut;
    }
    // The number of paths that will be taken back in all.
    std::uint64_t Last() const { return m_bNoClaims ? m_nClaimed : m_nPut; }

    Limits m_limits;
    mutable std::mutex m_lock;
    std::condition_variable m_cvRoom;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvReady;
    std::vector<Slot> m_slots;
    std::uint64_t m_nPut = 0;      // paths given by the search
    std::uint64_t m_nClaimed = 0;  // paths taken by workers
    std::uint64_t m_nTaken = 0;    // reports taken back in order
    std::size_t m_nBytes = 0;      // bytes of the paths in flight
    std::size_t m_nFolders = 0;    // folders the paths in flight hold
    std::shared_ptr<const CFolder> m_lastFolder;  // held, so that a new folder never takes its address
    int m_nIdleWorkers = 0;
    int m_nStarting = 0;  // workers started that have not claimed yet
    bool m_bWaitingForReport = false;
    bool m_bMayGrow = false;
    bool m_bFinished = false;
    bool m_bStopped = false;
    bool m_bNoClaims = false;
};

}  // namespace kcheck
