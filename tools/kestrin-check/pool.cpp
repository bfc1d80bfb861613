// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "pool.h"

#include "collect.h"
#include "signals.h"

#include <algorithm>
#include <system_error>

namespace kcheck {

namespace {

// How far the search may run ahead of the report: enough to keep every
// worker busy while one waits on a slow read, little enough that memory and
// descriptors stay small whatever the tree.
constexpr COrderedWindow::Limits WINDOW{1024, 4 * 1024 * 1024, 64};
// With copies, each path in flight may hold the descriptor of its copy.
constexpr COrderedWindow::Limits WINDOW_OF_COPIES{256, 4 * 1024 * 1024, 64};
// Paths the search hands over at once, and that a worker takes at once at
// most, so that the threads rarely meet at the lock.
constexpr std::size_t BATCH = 64;
constexpr std::size_t CLAIM = 16;

}  // namespace

CCheckPool::CCheckPool(const std::vector<std::string>& paths, const CheckOptions& options)
    : m_options(options), m_window(WINDOW)
{
    Start([this, &paths] { Search(paths); });
}

CCheckPool::CCheckPool(std::span<const Entry> entries, const CheckOptions& options, COutputs* outputs)
    : m_options(options), m_pOutputs(outputs), m_window(outputs ? WINDOW_OF_COPIES : WINDOW)
{
    Start([this, entries] { Hand(entries); });
}

void CCheckPool::Start(std::function<void()> search)
{
    const unsigned workers = m_options.jobsAsNeeded ? 1 : m_options.jobs;
    m_workers.reserve(m_options.jobs);  // a thread started is always kept
    if (!Launch(m_search, std::move(search))) {
        m_nUnstarted += workers;
        return;
    }
    for (unsigned i = 0; i < workers; ++i) {
        if (!StartWorker()) {
            m_nUnstarted += workers - i - 1;
            break;
        }
    }
    if (m_workers.empty())
        Shut();  // nothing to check the paths found: the caller checks them
}

// Starts a thread with the stop signals blocked, so that they come to the
// thread that reports, whose blocking writes they must end. False when the
// system cannot start one (no memory for its stack, a limit of processes):
// the run goes on with the threads it has.
bool CCheckPool::Launch(std::thread& thread, std::function<void()> body)
{
    const platform::CStopSignalsBlocked blocked;
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error& error) {
        ++m_nUnstarted;
        if (m_nStartError == 0)
            m_nStartError = error.code().value();
        return false;
    }
}

CCheckPool::~CCheckPool() { Shut(); }

void CCheckPool::Shut()
{
    m_window.Stop();
    if (m_search.joinable())
        m_search.join();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

bool CCheckPool::Take(std::vector<Checked>& checked)
{
    for (;;) {
        if (!m_window.Take(checked, m_workers.size() < m_options.jobs && m_nStartError == 0)) {
            const std::lock_guard lock(m_failureLock);
            if (m_failure)
                std::rethrow_exception(m_failure);
            return false;
        }
        if (!checked.empty())
            return true;
        StartWorker();
    }
}

bool CCheckPool::StartWorker()
{
    m_window.AddWorker();
    std::thread worker;
    if (!Launch(worker, [this] { Work(); })) {
        m_window.WorkerNotStarted();
        return false;
    }
    m_workers.push_back(std::move(worker));
    return true;
}

void CCheckPool::Search(const std::vector<std::string>& paths)
{
    try {
        // Paths go out in batches, and always before the search waits on the
        // disk for a folder, so that the workers are never kept waiting on it.
        std::vector<Entry> batch;
        bool stopped = false;
        const auto hand = [&] { stopped = stopped || !m_window.Put(batch); };
        CCollector collector(paths, m_options, hand);
        for (Entry entry; !stopped && collector.Next(entry);) {
            batch.push_back(std::move(entry));
            if (batch.size() == BATCH)
                hand();
        }
        hand();
        if (!stopped)
            m_window.Finish();
    } catch (...) {
        Fail();
    }
}

void CCheckPool::Hand(std::span<const Entry> entries)
{
    try {
        std::vector<Entry> batch;
        for (std::size_t at = 0; at < entries.size(); at += BATCH) {
            const std::span<const Entry> part = entries.subspan(at, std::min(BATCH, entries.size() - at));
            batch.assign(part.begin(), part.end());
            if (!m_window.Put(batch))
                return;
        }
        m_window.Finish();
    } catch (...) {
        Fail();
    }
}

void CCheckPool::Work()
{
    try {
        CChecker checker(m_options, m_pOutputs);
        std::vector<Entry> entries;
        std::vector<Checked> checked;
        std::uint64_t first = 0;
        for (bool firstClaim = true; m_window.Claim(CLAIM, first, entries, firstClaim); firstClaim = false) {
            checked.clear();
            for (Entry& entry : entries) {
                checker.Check(std::move(entry));
                checker.Hand(checked);
            }
            m_window.Done(first, checked);
        }
    } catch (...) {
        Fail();
    }
}

void CCheckPool::Fail()
{
    {
        const std::lock_guard lock(m_failureLock);
        if (!m_failure)
            m_failure = std::current_exception();
    }
    m_window.Stop();
}

}  // namespace kcheck
