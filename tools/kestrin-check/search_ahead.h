// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// SearchAhead: the search in a thread of its own, running ahead of the
// threads that check, so that listing a folder never keeps them waiting. It
// hands the paths over in batches, and holds at most so many, so that memory
// does not grow with the size of a tree. Once its thread runs, the paths go
// without their folders: the threads that check open each folder again
// themselves, each in a descriptor table of its own, where the search's
// descriptors are not. Once it holds all it may, it waits until half of
// that is taken: each wait and wake costs a switch of threads.
#pragma once

#include "collect.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kcheck {

class SearchAhead {
public:
    static constexpr std::size_t BATCH = 256;  // paths, in one folder's files or more
    static constexpr std::size_t MOST_BATCHES = 64;
    static constexpr std::size_t MOST_BYTES = 4 * 1024 * 1024;  // of the paths held, beyond one batch

    explicit SearchAhead(Collector& collector) : collector_(collector) {}
    ~SearchAhead();
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    // Starts the thread, and up to listers threads that list folders ahead of
    // it; false when the system cannot, and Next then searches itself, the
    // paths with their folders.
    bool Start(unsigned listers);
    // The next paths in order, waiting for the search; false at its end. One
    // thread at a time calls it. It may throw std::bad_alloc.
    bool Next(Found& found);

private:
    void Search();
    bool HasRoom() const;  // under lock_
    bool HalfTaken() const;  // under lock_

    Collector& collector_;
    std::mutex lock_;
    std::condition_variable changed_;
    struct Batch {
        std::vector<Found> found;
        std::size_t bytes = 0;
    };
    std::deque<Batch> batches_;
    std::size_t bytes_ = 0;  // of the batches held
    bool ended_ = false;
    bool failed_ = false;  // the search ran out of memory
    bool stopped_ = false;
    bool searchWaits_ = false;  // for half of what it holds to be taken
    std::thread thread_;
    std::vector<Found> taken_;  // the batch being handed out
    std::size_t next_ = 0;
};

}  // namespace kcheck
