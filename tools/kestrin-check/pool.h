// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CCheckPool: the search in a thread of its own and a few workers that check
// the paths it finds, several reads in flight at once. Each worker has its
// own checker and so its own file objects; the reports come back in the
// order of the search.
#pragma once

#include "ordered_window.h"
#include "options.h"

#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kcheck {

class CCheckPool {
public:
    // Starts on the paths, which must outlive the pool, searching them as it
    // goes, with options.jobs workers; with jobsAsNeeded, with one, adding
    // workers up to jobs while paths wait and none is free: a short run from
    // the cache needs few, a run that waits on the disk many.
    CCheckPool(const std::vector<std::string>& paths, const CheckOptions& options);
    // The same on paths found before, which must outlive the pool; the copies
    // go where outputs says, and the reporting thread names them in order.
    CCheckPool(std::span<const Entry> entries, const CheckOptions& options, COutputs* outputs);
    // Stops the threads where they are and waits for them; copies made and
    // not taken are gone.
    ~CCheckPool();
    CCheckPool(const CCheckPool&) = delete;
    CCheckPool& operator=(const CCheckPool&) = delete;

    // The next paths checked, in order, waiting for the first; false at the
    // end. Raises what a thread of the pool raised.
    bool Take(std::vector<Checked>& checked);
    // After a stop signal: the paths under way are finished and can be
    // taken, and no others are started.
    void StopClaims() { m_window.StopClaims(); }
    // Whether the search and at least one worker run: a pool whose threads
    // could not be started checks nothing, and its caller checks the paths itself.
    bool Running() const { return m_search.joinable() && !m_workers.empty(); }
    // The threads asked for that could not be started, and the system's
    // reason for the first (0 when every one started).
    unsigned Unstarted() const { return m_nUnstarted; }
    int StartError() const { return m_nStartError; }
    unsigned Workers() const { return unsigned(m_workers.size()); }
    // The paths found so far, and whether the search goes on.
    std::size_t Found() const { return m_window.Found(); }
    bool Searching() const { return !m_window.Finished(); }

private:
    void Start(std::function<void()> search);
    void Shut();
    void Search(const std::vector<std::string>& paths);
    void Hand(std::span<const Entry> entries);
    bool StartWorker();
    bool Launch(std::thread& thread, std::function<void()> body);
    void Work();
    void Fail();

    CheckOptions m_options;
    COutputs* m_pOutputs = nullptr;
    COrderedWindow m_window;
    std::mutex m_failureLock;
    std::exception_ptr m_failure;
    std::thread m_search;
    std::vector<std::thread> m_workers;  // started and joined by the thread that takes the reports
    unsigned m_nUnstarted = 0;
    int m_nStartError = 0;
};

}  // namespace kcheck
