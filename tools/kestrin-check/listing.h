// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// A folder's listing as the search walks it: the names of images and of
// folders, sorted once, in the order of the paths they lead to.
#pragma once

#include "folder.h"
#include "options.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kcheck {

// A folder as the system knows it, whatever its path.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// A folder held by the paths that lie in it, or why it could not be opened.
using FolderResult = platform::Result<std::shared_ptr<platform::Folder>, platform::SystemError>;

// The folder, if it is the one of this identity: ENOENT when another folder took its name meanwhile.
FolderResult Identified(FolderResult folder, const FolderIdentity& identity);
// The folder name in parent, never through a link.
FolderResult OpenFolderIn(const platform::Folder& parent, const char* name);

// A folder's names are searched in the order of the paths they lead to: a
// folder's own path sorts at its name, everything below it at its name and a
// slash. So "a" (the folder's error, if any) < "a.xdf" < "a/b.xdf".
enum class ItemKind : std::uint8_t {
    File,        // a regular file in the listing
    LinkedFile,  // a link that names a regular file
    Probe,       // a folder, opened and listed at its own path
    Descend,     // the same folder, searched at its name and a slash
};

struct ListedItem {
    std::uint32_t at;  // in the listing's names, which end each in a NUL
    std::uint32_t length;
    ItemKind kind;
    // Four bytes of its key in the sort, after the start that every name of
    // the listing shares ("image0000..."), so that most comparisons end there.
    std::uint32_t order = 0;
};

// Whether the item at index of items is the search of probe's folder below
// its name, so that nothing sorts between the two.
inline bool DescendsAt(const std::vector<ListedItem>& items, std::size_t index, const ListedItem& probe)
{
    return index < items.size() && items[index].kind == ItemKind::Descend && items[index].at == probe.at;
}

struct Listing {
    std::string names;
    std::vector<ListedItem> items;
    std::size_t folders = 0;  // of the items, those that are folders (each twice: Probe, Descend)

    std::string_view Name(const ListedItem& item) const { return {names.data() + item.at, item.length}; }
};

// One read of a listing: a folder of ten thousand images in one or two calls.
inline constexpr std::size_t LISTING_BUFFER = 256 * 1024;

// Lists the images (every file with --all) and the folders in folder, reading
// in calls of buffer's size, and sorts them. A failure means the listing
// broke off; what was read before it is kept.
platform::Status ListFolder(const platform::Folder& folder, const CheckOptions& options, std::span<char> buffer,
                            Listing& listing);

}  // namespace kcheck
