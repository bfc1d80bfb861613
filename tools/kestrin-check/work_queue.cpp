// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "work_queue.h"

#include <new>

namespace kcheck {

bool WorkQueue::HasRoom() const
{
    const std::lock_guard lock(lock_);
    return Room();
}

bool WorkQueue::Room() const
{
    // One claim is always out, however long its paths.
    return claimed_ == taken_ || (pathsOut_ < MOST_OUT && bytesOut_ < MOST_BYTES_OUT);
}

bool WorkQueue::EnoughReady() const
{
    std::size_t ready = 0;
    std::uint64_t number = taken_;
    for (; ready < gather_ && number < claimed_; ++ready) {
        const Slot& head = At(number);
        if (!head.done)
            break;
        number += head.claimed;
    }
    return ready == gather_ ||
           (ready > 0 && (number == claimed_ || sourceEnded_ || claimsStopped_ || roomWaiters_ > 0));
}

bool WorkQueue::Claim(std::size_t most, std::vector<Found>& found, std::uint64_t& first)
{
    found.clear();
    // One thread at a time asks the source, so that what it gives is numbered
    // in its order. The slots' lock is not held meanwhile: the source may
    // wait for the search, and the threads that hand their reports in must not.
    const std::lock_guard asking(sourceLock_);
    {
        std::unique_lock lock(lock_);
        if (!Room()) {
            ++roomWaiters_;
            if (EnoughReady())
                ready_.notify_one();
            room_.wait(lock, [&] { return claimsStopped_ || sourceEnded_ || Room(); });
            --roomWaiters_;
        }
        if (claimsStopped_ || sourceEnded_) {
            ready_.notify_one();  // the end may have come
            return false;
        }
    }
    std::size_t paths = 0;
    bool ended = false;
    bool noMemory = false;
    while (paths < most) {
        Found next;
        try {
            ended = !source_(next);
        } catch (const std::bad_alloc&) {
            noMemory = ended = true;
        }
        if (ended)
            break;
        paths += next.Weight();
        found.push_back(std::move(next));
    }
    // The end is told together with the paths claimed before it, so that the
    // report never ends before their reports.
    const std::lock_guard lock(lock_);
    sourceEnded_ = ended;
    if (noMemory) {
        abandoned_ = claimsStopped_ = true;
        ready_.notify_all();
    }
    while (claimed_ - taken_ + found.size() > slots_.size())
        Grow();
    first = claimed_;
    std::size_t known = 0;
    for (const Found& one : found) {
        Slot& slot = At(claimed_++);
        slot.paths = one.Weight();
        slot.bytes = one.Bytes();
        slot.leaf = one.leaf.has_value();
        pathsOut_ += slot.paths;
        bytesOut_ += slot.bytes;
        leavesOut_ += slot.leaf ? 1 : 0;
        known += one.Count();
    }
    pathsClaimed_ = pathsClaimed_ + known;
    if (found.empty())
        ready_.notify_one();  // the end may have come
    return !found.empty();
}

void WorkQueue::Grow()
{
    std::vector<Slot> grown(slots_.size() * 2);
    for (std::uint64_t number = taken_; number < claimed_; ++number)
        grown[number % grown.size()] = std::move(At(number));
    slots_ = std::move(grown);
}

void WorkQueue::Done(std::uint64_t first, std::size_t claimed, Checked& checked)
{
    const std::lock_guard lock(lock_);
    Slot& head = At(first);
    std::swap(head.checked, checked);
    head.claimed = claimed;
    head.bytes += head.checked.lines.size();
    bytesOut_ += head.checked.lines.size();
    pathsClaimed_ = pathsClaimed_ + head.checked.listedPaths;
    for (std::size_t i = 0; i < claimed; ++i) {
        Slot& slot = At(first + i);
        slot.done = true;
        leavesOut_ -= slot.leaf ? 1 : 0;
    }
    if (EnoughReady())
        ready_.notify_one();
    if (doneWaiters_ > 0)
        done_.notify_all();
}

void WorkQueue::WaitDone(std::uint64_t number)
{
    std::unique_lock lock(lock_);
    ++doneWaiters_;
    done_.wait(lock, [&] { return abandoned_ || number < taken_ || At(number).done; });
    --doneWaiters_;
}

bool WorkQueue::Take(std::vector<Checked>& claims, bool gather)
{
    claims.clear();
    std::unique_lock lock(lock_);
    gather_ = gather ? GATHER_CLAIMS : 1;
    const auto readyNow = [&] { return taken_ < claimed_ && At(taken_).done; };
    const auto endedNow = [&] { return abandoned_ || ((sourceEnded_ || claimsStopped_) && taken_ == claimed_); };
    ready_.wait_for(lock, GATHER_WAIT, [&] { return EnoughReady() || endedNow(); });
    // Each claim's reports are moved out as one; their slots are free once the lock is let go.
    while (readyNow()) {
        Slot& head = At(taken_);
        claims.push_back(std::move(head.checked));
        head.checked = {};
        const std::uint64_t end = taken_ + head.claimed;
        for (; taken_ < end; ++taken_) {
            Slot& slot = At(taken_);
            pathsOut_ -= slot.paths;
            bytesOut_ -= slot.bytes;
            slot.done = false;
        }
    }
    if (!claims.empty() && roomWaiters_ > 0)
        room_.notify_all();
    return !claims.empty() || !endedNow();
}

void WorkQueue::StopClaims()
{
    const std::lock_guard lock(lock_);
    claimsStopped_ = true;
    room_.notify_all();
    ready_.notify_all();
    done_.notify_all();
}

void WorkQueue::Abandon()
{
    const std::lock_guard lock(lock_);
    abandoned_ = claimsStopped_ = true;
    room_.notify_all();
    ready_.notify_all();
    done_.notify_all();
}

bool WorkQueue::HasReady() const
{
    const std::lock_guard lock(lock_);
    return taken_ < claimed_ && At(taken_).done;
}

std::uint64_t WorkQueue::Claimed() const { return pathsClaimed_; }

bool WorkQueue::SourceEnded() const { return sourceEnded_; }

bool WorkQueue::AllFound() const
{
    const std::lock_guard lock(lock_);
    return sourceEnded_ && leavesOut_ == 0;
}

bool WorkQueue::Abandoned() const
{
    const std::lock_guard lock(lock_);
    return abandoned_;
}

}  // namespace kcheck
