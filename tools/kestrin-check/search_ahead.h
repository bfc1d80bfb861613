// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// SearchAhead: the search in a thread of its own, running ahead of the
// threads that check, so that listing a folder never keeps them waiting. It
// hands the paths over in batches, and holds at most so many paths, and so
// many folders open for them, so that neither memory nor descriptors grow
// with the size or the depth of a tree.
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
    static constexpr std::size_t BATCH = 64;
    static constexpr std::size_t MOST_BATCHES = 16;
    static constexpr std::size_t MOST_FOLDERS = 64;

    explicit SearchAhead(Collector& collector) : collector_(collector) {}
    ~SearchAhead();
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;

    // Starts the thread; false when the system cannot, and Next then
    // searches itself.
    bool Start();
    // The next path in order, waiting for the search; false at its end. One
    // thread at a time calls it. It may throw std::bad_alloc.
    bool Next(Entry& entry);

private:
    struct Batch {
        std::vector<Entry> entries;
        std::size_t folders = 0;  // the folders its paths hold open
    };
    void Search();

    Collector& collector_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;
    std::size_t folders_ = 0;
    bool ended_ = false;
    bool failed_ = false;  // the search ran out of memory
    bool stopped_ = false;
    std::thread thread_;
    Batch taken_;  // the batch being handed out
    std::size_t next_ = 0;
};

}  // namespace kcheck
