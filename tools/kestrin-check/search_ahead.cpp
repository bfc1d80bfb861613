// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "search_ahead.h"

#include "signals.h"

#include <new>
#include <system_error>

namespace kcheck {

// Passes paths from a searching thread to the caller of Next through a bounded queue. Search fills
// a batch without the lock, then queues it under lock_; Next moves the front batch to taken_ and
// hands out its items without locking again. Both sides wait on changed_, and the destructor wakes
// and joins the thread.
SearchAhead::~SearchAhead()
{
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool SearchAhead::Start(unsigned listers)
{
    collector_.ListAheadIn(listers);
    // The stop signals go to the thread that reports, whose blocking writes they must end.
    const platform::StopSignalsBlocked blocked;
    try {
        thread_ = std::thread([this] { Search(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void SearchAhead::Search()
{
    try {
        for (;;) {
            Batch batch;
            std::size_t paths = 0;
            Found found;
            bool more = true;
            // An item may weigh more than one path, so a batch can overshoot: 255 paths plus an
            // item of 40 gives 295.
            while (paths < BATCH && (more = collector_.Next(found))) {
                found.first.folder.reset();  // closed here, in the table it was opened in
                paths += found.Weight();
                batch.bytes += found.Bytes();
                batch.found.push_back(std::move(found));
            }
            std::unique_lock lock(lock_);
            if (!HasRoom()) {
                searchWaits_ = true;
                changed_.wait(lock, [&] { return stopped_ || HalfTaken(); });
                searchWaits_ = false;
            }
            if (stopped_)
                return;
            if (!batch.found.empty()) {
                bytes_ += batch.bytes;
                batches_.push_back(std::move(batch));
            }
            // Set under the same lock as the last batch, so Next cannot see the end before that
            // batch.
            ended_ = !more;
            changed_.notify_all();
            if (ended_)
                return;
        }
    } catch (const std::bad_alloc&) {
        // Unwinding has already released the lock taken in the loop, so locking here cannot
        // deadlock.
        const std::lock_guard lock(lock_);
        failed_ = ended_ = true;
        changed_.notify_all();
    }
}

bool SearchAhead::HasRoom() const
{
    // An empty queue takes a batch of any size; otherwise one above MOST_BYTES would wait forever.
    return batches_.empty() || (batches_.size() < MOST_BATCHES && bytes_ < MOST_BYTES);
}

bool SearchAhead::HalfTaken() const
{
    // After filling up at 64 batches, the search resumes at 32 or fewer, if the bytes have halved
    // too.
    return batches_.empty() || (batches_.size() <= MOST_BATCHES / 2 && bytes_ <= MOST_BYTES / 2);
}

bool SearchAhead::Next(Found& found)
{
    if (!thread_.joinable())
        return collector_.Next(found);
    if (next_ == taken_.size()) {
        std::unique_lock lock(lock_);
        taken_.clear();
        next_ = 0;
        changed_.wait(lock, [&] { return !batches_.empty() || ended_; });
        // Batches queued before a failure are still handed out; only then does Next throw.
        if (batches_.empty()) {
            if (failed_)
                throw std::bad_alloc();
            return false;
        }
        taken_ = std::move(batches_.front().found);
        bytes_ -= batches_.front().bytes;
        batches_.pop_front();
        if (searchWaits_ && HalfTaken())
            changed_.notify_all();
    }
    found = std::move(taken_[next_++]);
    return true;
}

}  // namespace kcheck
