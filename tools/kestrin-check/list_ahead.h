// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// ListAhead: folders listed ahead of the search by threads of their own,
// each in a descriptor table of its own, so that the search, which must go
// in order, only walks what they read. The search asks for a few folders
// ahead of it in each folder it searches; the threads list first what the
// search comes to first, and hold at most MOST_LISTED listings it has not
// taken. A folder no thread has started when the search comes to it is
// listed by the search itself, so that it never waits on a folder asked for
// after others.
#pragma once

#include "listing.h"
#include "reopened_folder.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kcheck {

class ListAhead {
public:
    static constexpr std::size_t MOST_LISTED = 64;

    // What a thread found at a folder's path.
    struct Listed {
        platform::Status opened;  // the folder could not be opened or seen
        FolderIdentity identity;
        Listing listing;
        platform::Status listed;  // the listing broke off
    };
    class Job;

    // Up to most threads, each started with a folder to list: a tree with
    // no folder to list ahead starts none.
    ListAhead(const CheckOptions& options, unsigned most) : options_(options), most_(most) {}
    ~ListAhead();
    ListAhead(const ListAhead&) = delete;
    ListAhead& operator=(const ListAhead&) = delete;

    // Asks for the listing of the folder name in the folder at path (ending in
    // a slash), never through a link: that folder of the identity given,
    // below the folder given to the search, the first rootLength bytes of
    // path. One thread at a time asks.
    std::shared_ptr<Job> Ask(const std::string& path, std::size_t rootLength, const FolderIdentity& identity,
                             std::string_view name);
    // The listing asked for, waiting while a thread lists it; false when none
    // had started it, and none will, or when its parent could no longer be
    // reached by its path (moved meanwhile): the search, which holds the
    // parent, lists it then. It throws std::bad_alloc where the thread ran
    // out of memory.
    bool Take(Job& job, Listed& listed);
    // The listing is not wanted any more.
    void Drop(Job& job);

private:
    // Lists the job's folder, in the thread's own descriptor table.
    void List(Job& job, ReopenedFolder& parents, std::span<char> buffer) const;
    void Work();

    const CheckOptions& options_;
    unsigned most_;
    bool cannotStart_ = false;  // the system refused a thread: the search lists what is left
    std::mutex lock_;
    std::condition_variable asked_;  // the threads wait for a folder to list, and room
    std::condition_variable done_;   // Take waits for a listing
    std::multimap<std::string, std::shared_ptr<Job>> pending_;  // by path and a slash: the search's order
    std::size_t listed_ = 0;  // done and not yet taken
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // started by the thread that asks, ended by the destructor
};

}  // namespace kcheck
