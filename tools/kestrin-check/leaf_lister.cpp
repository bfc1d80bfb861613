// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "leaf_lister.h"

namespace kcheck {

// Starts from an empty listing and no folder, so a failure leaves ForEach nothing of the leaf
// listed before.
std::optional<Failure> LeafLister::List(const Found& leaf)
{
    listing_.names.clear();
    listing_.items.clear();
    listing_.folders = 0;
    folder_.reset();
    const std::string& path = leaf.first.path;
    ReopenedFolder::Opened folder = platform::SystemError{0};
    // Only the last part of the path is opened, inside the parent given, and the identity check
    // turns a folder swapped in meanwhile into ENOENT.
    if (leaf.first.folder) {
        // Given with the folder it lies in, where the search shares this thread's descriptors.
        const FolderResult identified =
            Identified(OpenFolderIn(*leaf.first.folder, path.c_str() + NameAt(path)), leaf.leaf->identity);
        folder = identified ? ReopenedFolder::Opened(*identified) : identified.Failure();
    } else {
        folder = reopened_.Open(path + '/', leaf.first.relativeAt, leaf.leaf->identity);
    }
    if (!folder)
        return Failure{FailureKind::Search, folder.Failure().error};
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(LISTING_BUFFER);
    const platform::Status listed = ListFolder(**folder, options_, std::span(buffer_.get(), LISTING_BUFFER), listing_);
    // Kept even when the listing broke off, since ForEach still visits the files read before the
    // failure, with this folder in their entries.
    folder_ = std::move(*folder);
    if (!listed)
        return Failure{FailureKind::Search, listed.Failure().error};
    return std::nullopt;
}

}  // namespace kcheck
