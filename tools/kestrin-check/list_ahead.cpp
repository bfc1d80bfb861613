// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "list_ahead.h"

#include "process.h"
#include "signals.h"

#include <new>
#include <system_error>

namespace kcheck {

class ListAhead::Job {
public:
    enum class State { Pending, Running, Done, Over };
    std::string path;  // of its folder, ending in a slash
    std::size_t rootLength = 0;
    FolderIdentity parent;
    std::string name;
    State state = State::Pending;
    bool noMemory = false;
    bool parentLost = false;  // its folder's path no longer leads to it: the search lists it from its own
    bool wanted = true;
    Listed listed;
    std::multimap<std::string, std::shared_ptr<Job>>::iterator at;  // while pending
};

ListAhead::~ListAhead()
{
    {
        const std::lock_guard lock(lock_);
        stopped_ = true;
    }
    asked_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::shared_ptr<ListAhead::Job> ListAhead::Ask(const std::string& path, std::size_t rootLength,
                                               const FolderIdentity& identity, std::string_view name)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->rootLength = rootLength;
    job->parent = identity;
    job->name = name;
    std::string key = path;
    key.append(name) += '/';
    {
        const std::lock_guard lock(lock_);
        job->at = pending_.emplace(std::move(key), job);
    }
    asked_.notify_one();
    if (threads_.size() < most_ && !cannotStart_) {
        // The stop signals go to the thread that reports, whose blocking writes they must end.
        const platform::StopSignalsBlocked blocked;
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            cannotStart_ = true;
        }
    }
    return job;
}

bool ListAhead::Take(Job& job, Listed& listed)
{
    std::unique_lock lock(lock_);
    if (job.state == Job::State::Pending) {
        pending_.erase(job.at);
        job.state = Job::State::Over;
        return false;
    }
    done_.wait(lock, [&] { return job.state != Job::State::Running; });
    if (job.state == Job::State::Over)
        return false;
    job.state = Job::State::Over;
    --listed_;
    asked_.notify_one();
    if (job.noMemory)
        throw std::bad_alloc();
    if (job.parentLost)
        return false;
    listed = std::move(job.listed);
    return true;
}

void ListAhead::Drop(Job& job)
{
    const std::lock_guard lock(lock_);
    job.wanted = false;
    if (job.state == Job::State::Pending)
        pending_.erase(job.at);
    else if (job.state == Job::State::Done) {
        --listed_;
        asked_.notify_one();
    }
    if (job.state != Job::State::Running)
        job.state = Job::State::Over;
}

void ListAhead::List(Job& job, ReopenedFolder& parents, std::span<char> buffer) const
{
    const auto parent = parents.Open(job.path, job.rootLength, job.parent);
    if (!parent) {
        job.parentLost = true;
        return;
    }
    // The folder is opened from its parent, so that a link put in its place is not followed.
    platform::Folder folder;
    Listed& listed = job.listed;
    listed.opened = folder.OpenChild(**parent, job.name.c_str(), false);
    if (!listed.opened)
        return;
    const auto info = folder.Stat();
    if (!info) {
        listed.opened = info.Failure();
        return;
    }
    listed.identity = FolderIdentity{info->st_dev, info->st_ino};
    listed.listed = ListFolder(folder, options_, buffer, listed.listing);
}

void ListAhead::Work()
{
    // Nothing this thread opens is another's, and nothing another opens is used here.
    platform::OwnDescriptorTable();
    std::unique_ptr<char[]> buffer;
    ReopenedFolder parents;
    std::unique_lock lock(lock_);
    for (;;) {
        asked_.wait(lock, [&] { return stopped_ || (!pending_.empty() && listed_ < MOST_LISTED); });
        if (stopped_)
            return;
        const std::shared_ptr<Job> job = pending_.begin()->second;
        pending_.erase(pending_.begin());
        job->state = Job::State::Running;
        lock.unlock();
        try {
            if (!buffer)
                buffer = std::make_unique_for_overwrite<char[]>(LISTING_BUFFER);
            List(*job, parents, std::span(buffer.get(), LISTING_BUFFER));
        } catch (const std::bad_alloc&) {
            job->noMemory = true;
        }
        lock.lock();
        // Dropped while it was listed: nobody takes it.
        job->state = job->wanted ? Job::State::Done : Job::State::Over;
        listed_ += job->wanted ? 1 : 0;
        done_.notify_all();
    }
}

}  // namespace kcheck
