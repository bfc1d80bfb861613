// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// ReopenedFolder: a folder the search listed, opened again by its path by a
// thread that cannot use the search's descriptor, and kept for the paths
// after it in that folder. The next folder is reached from the one opened
// last by ".." and names where that is shorter than its whole path, so that
// a tree thousands of folders deep is walked, not climbed from its top for
// every folder. The folder reached is the one the search listed, by its
// identity, or the open fails with ENOENT, as when another folder took its
// name meanwhile.
#pragma once

#include "listing.h"

#include <memory>
#include <string>
#include <string_view>

namespace kcheck {

class ReopenedFolder {
public:
    using Opened = platform::Result<std::shared_ptr<const platform::Folder>, platform::SystemError>;

    // The folder at path, which ends in a slash; its first rootLength bytes
    // are the folder given to the search, which ".." may not lead back to.
    Opened Open(std::string_view path, std::size_t rootLength, const FolderIdentity& identity);

private:
    // The way from the folder opened last to path, or empty where the whole path is no longer.
    std::string WayFromLast(std::string_view path, std::size_t rootLength) const;

    std::shared_ptr<const platform::Folder> folder_;
    std::string path_;
    std::size_t rootLength_ = 0;
};

}  // namespace kcheck
