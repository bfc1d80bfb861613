// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// WorkQueue: the paths of a run handed out to the threads that check them,
// in the order of the report, and their reports taken back in that order,
// however the checks overtake one another. The source of the paths (the
// search, which lists a folder when its turn comes, or a list made before)
// is asked by whichever thread claims next; what it gives at once is claimed
// as one and numbered in order. At most so many paths, holding at most so
// many bytes of path, are out between their claim and their report, so that
// memory does not grow with the size of a tree: a claim is made once there
// is room, and may take a folder's files beyond it.
#pragma once

#include "collect.h"
#include "report.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kcheck {

// What the checks of one claim hand over, in order: their reports or, made
// by the thread that checked them, their lines.
struct Checked {
    // Reports whose lines are made as they are written: with copies, a flush
    // of a copy's folder may still change what a line says.
    std::vector<Report> reports;
    std::string lines;            // the lines made already, of lineReports reports
    std::size_t lineReports = 0;
    int bits = 0;                 // the exit bits of those reports
    bool readStorage = false;     // the checks read from storage, as from a cold cache, not only the page cache
    std::size_t listedPaths = 0;  // in the claim's leaf folders, not known when it was claimed

    std::size_t Reports() const { return lineReports + reports.size(); }
};

class WorkQueue {
public:
    // The next paths in order; false once there are none. It may throw std::bad_alloc.
    using Source = std::function<bool(Found&)>;
    // Enough that the claims done after one that stalls (its thread put off
    // the processor, its reads waiting for storage) keep the others busy
    // while the report waits for it: about 256 leaf folders of one block.
    static constexpr std::size_t MOST_OUT = 16384;
    static constexpr std::size_t MOST_BYTES_OUT = 4 * 1024 * 1024;
    explicit WorkQueue(Source source) : source_(std::move(source)), slots_(FIRST_SLOTS) {}

    // Claims what the source gives, in order, until it holds most paths or
    // more, waiting for room, and gives the first one's number. False once
    // none is left, claims stopped or the run was abandoned (the source ran
    // out of memory too).
    bool Claim(std::size_t most, std::vector<Found>& found, std::uint64_t& first);
    // What the checks found of what was claimed from first on, claimed of
    // them, in order; paths after the last report were not checked and are
    // left out of the report. checked is left empty.
    void Done(std::uint64_t first, std::size_t claimed, Checked& checked);
    // Waits until what was claimed under that number is done.
    void WaitDone(std::uint64_t number);
    // What the checks of each claim found, ready in order, waiting for the
    // next one or, to gather them, for GATHER_CLAIMS; none when none was
    // ready after GATHER_WAIT. False at the end, once every path claimed was
    // taken and no more can be.
    bool Take(std::vector<Checked>& claims, bool gather);
    // No path is handed out any more; Take ends once every claim is done.
    void StopClaims();
    // Every wait ends, and the run with it: a thread ran out of memory, or the
    // thread that reports left early.
    void Abandon();

    // Whether Take would give a report without waiting.
    bool HasReady() const;
    // Whether a claim would find room without waiting for a report to be taken.
    bool HasRoom() const;
    // The paths claimed so far, with those of the leaf folders listed.
    std::uint64_t Claimed() const;
    bool SourceEnded() const;
    // Whether Claimed counts every path there is: the source ended, and every leaf claimed was listed.
    bool AllFound() const;
    bool Abandoned() const;

private:
    // A slot for what the source gave at once, while out; the first of each
    // claim done holds what the claim's checks found, so that it moves in and out as one.
    struct Slot {
        Checked checked;          // of fewer than its paths: the rest were not checked
        std::size_t claimed = 0;  // slots from this one on whose checks it holds
        std::size_t paths = 0;
        std::size_t bytes = 0;    // of its paths, and of the lines made
        bool leaf = false;        // a leaf folder, whose paths are known once it is listed
        bool done = false;
    };
    // The slots grow as more are out: a short run builds few.
    static constexpr std::size_t FIRST_SLOTS = 16;
    // Claims the report waits for at most, done in order, before it takes
    // them: every wake costs a switch of threads. It takes fewer at the end,
    // when a claim waits for room, when none is out, or after GATHER_WAIT.
    static constexpr std::size_t GATHER_CLAIMS = 8;
    static constexpr std::chrono::milliseconds GATHER_WAIT{10};
    Slot& At(std::uint64_t number) { return slots_[number % slots_.size()]; }
    const Slot& At(std::uint64_t number) const { return slots_[number % slots_.size()]; }
    void Grow();
    bool Room() const;
    bool EnoughReady() const;

    Source source_;
    std::mutex sourceLock_;  // held by the claim that asks the source
    mutable std::mutex lock_;
    std::condition_variable room_;   // claims wait for room
    std::condition_variable ready_;  // the report waits for the path it takes next
    std::condition_variable done_;   // WaitDone waits for a path
    std::vector<Slot> slots_;
    std::uint64_t claimed_ = 0;
    std::uint64_t taken_ = 0;
    std::atomic<std::uint64_t> pathsClaimed_{0};  // changed under the lock, read without it
    std::size_t pathsOut_ = 0;
    std::size_t bytesOut_ = 0;
    std::size_t leavesOut_ = 0;  // claimed and not yet listed
    std::atomic<bool> sourceEnded_{false};
    std::size_t gather_ = 1;  // claims ready in order that wake the report
    unsigned roomWaiters_ = 0;
    unsigned doneWaiters_ = 0;
    bool claimsStopped_ = false;
    bool abandoned_ = false;
};

}  // namespace kcheck
