// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// LeafLister: the paths of a leaf folder (Found::leaf), listed by the thread
// that checks them, in its own descriptor table: the folder is opened again
// by its path (ReopenedFolder), checked to be the one the search saw, and
// listed and sorted as the search lists a folder. A folder made in it after
// the search saw that it held none is not searched. One a thread.
#pragma once

#include "collect.h"
#include "reopened_folder.h"

#include <memory>
#include <utility>

namespace kcheck {

class LeafLister {
public:
    explicit LeafLister(const CheckOptions& options) : options_(options) {}

    // Gives the leaf's paths in the order of the report while visit returns
    // true, each as an entry that holds until the next: first its failure to
    // be opened or listed to its end, if any, then its files. Returns how
    // many there are, visited or not.
    template <typename Visit>
    std::size_t ForEach(const Found& leaf, Visit visit);

private:
    // Lists the leaf into listing_ and folder_, and says why it could not be listed whole.
    std::optional<Failure> List(const Found& leaf);

    const CheckOptions& options_;
    ReopenedFolder reopened_;
    std::unique_ptr<char[]> buffer_;  // made at the first leaf
    std::shared_ptr<const platform::Folder> folder_;
    Listing listing_;
};

template <typename Visit>
std::size_t LeafLister::ForEach(const Found& leaf, Visit visit)
{
    const std::optional<Failure> failure = List(leaf);
    std::size_t paths = listing_.items.size() - 2 * listing_.folders;
    bool visiting = true;
    Entry entry;
    if (failure) {
        ++paths;
        entry.path = leaf.first.path;
        entry.failure = failure;
        visiting = visit(std::as_const(entry));
        entry.failure.reset();
    }
    // One entry for every file: only its name and kind change.
    const std::size_t nameAt = leaf.first.path.size() + 1;
    entry.path.assign(leaf.first.path).append(1, '/');
    entry.relativeAt = leaf.first.relativeAt;
    entry.folder = folder_;
    entry.listedIn = leaf.leaf->identity;
    for (const ListedItem& item : listing_.items) {
        if (!visiting)
            break;
        if (item.kind != ItemKind::File && item.kind != ItemKind::LinkedFile)
            continue;
        entry.path.resize(nameAt);
        entry.path.append(listing_.Name(item));
        entry.listedRegular = item.kind == ItemKind::File;
        visiting = visit(std::as_const(entry));
    }
    return paths;
}

}  // namespace kcheck
