// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "listing.h"

#include "image_names.h"
#include "pending_file.h"

#include <algorithm>
#include <cstring>

namespace kcheck {

namespace {

bool KeyLess(std::string_view a, bool aSlash, std::string_view b, bool bSlash)
{
    const std::size_t common = std::min(a.size(), b.size());
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0)
        return order < 0;
    if (a.size() == b.size())
        return !aSlash && bSlash;
    // One name starts the other; a name holds no slash, so the slash after the shorter decides.
    if (a.size() < b.size())
        return !aSlash || '/' < static_cast<unsigned char>(b[common]);
    return bSlash && static_cast<unsigned char>(a[common]) < '/';
}

// How many bytes every name of the listing starts with.
std::size_t SharedStart(const Listing& listing)
{
    if (listing.items.empty())
        return 0;
    const char* names = listing.names.data();
    const std::string_view first(names + listing.items.front().at, listing.items.front().length);
    std::size_t shared = first.size();
    for (const ListedItem& item : listing.items) {
        const char* name = names + item.at;
        const char* end = first.data() + std::min<std::size_t>(shared, item.length);
        shared = std::size_t(std::mismatch(first.data(), end, name).first - first.data());
    }
    return shared;
}

// The four bytes of the item's key from skip on, the first the most
// significant; a key that ends before them is followed by zero bytes, which
// no name holds, so that it orders before the keys it starts.
std::uint32_t OrderOf(const char* names, const ListedItem& item, std::size_t skip)
{
    std::uint32_t order = 0;
    if (skip + 4 <= item.length) {
        // Most names go on past the four bytes.
        const auto* bytes = reinterpret_cast<const BYTE*>(names + item.at + skip);
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    }
    for (std::size_t i = skip; i < skip + 4; ++i) {
        const bool slash = i == item.length && item.kind == ItemKind::Descend;
        const BYTE b = i < item.length ? BYTE(names[item.at + i]) : slash ? BYTE('/') : 0;
        order = order << 8 | b;
    }
    return order;
}

}  // namespace

FolderResult Identified(FolderResult folder, const FolderIdentity& identity)
{
    if (!folder)
        return folder;
    const auto info = (*folder)->Stat();
    if (!info)
        return info.Failure();
    if (FolderIdentity{info->st_dev, info->st_ino} != identity)
        return platform::SystemError{ENOENT};
    return folder;
}

FolderResult OpenFolderIn(const platform::Folder& parent, const char* name)
{
    auto folder = std::make_shared<platform::Folder>();
    if (const platform::Status opened = folder->OpenChild(parent, name, false); !opened)
        return opened.Failure();
    return folder;
}

platform::Status ListFolder(const platform::Folder& folder, const CheckOptions& options, std::span<char> buffer,
                            Listing& listing)
{
    // name ends in a NUL in the buffer, which the listing keeps after it.
    const auto add = [&](std::string_view name, ItemKind kind) {
        const auto at = std::uint32_t(listing.names.size());
        listing.names.append(name.data(), name.size() + 1);
        listing.items.push_back({at, std::uint32_t(name.size()), kind});
    };
    const platform::Status listed = folder.List(buffer, [&](std::string_view name, platform::Folder::Kind kind) {
        // name ends in a NUL in the buffer, so it can be asked about as it is.
        if (kind == platform::Folder::Kind::Unknown)
            kind = folder.KindOf(name.data(), false);
        if (kind == platform::Folder::Kind::Folder) {
            add(name, ItemKind::Probe);
            ++listing.folders;
            listing.items.push_back({listing.items.back().at, listing.items.back().length, ItemKind::Descend});
        } else if (kind == platform::Folder::Kind::Regular || kind == platform::Folder::Kind::Link) {
            // The temporary files of interrupted copies and saves are no images.
            if ((!options.all && !IsImageName(name)) || platform::IsTemporaryName(name))
                return;
            if (kind == platform::Folder::Kind::Regular)
                add(name, ItemKind::File);
            else if (folder.KindOf(name.data(), true) == platform::Folder::Kind::Regular)
                add(name, ItemKind::LinkedFile);
        }
    });
    const char* names = listing.names.data();
    const std::size_t shared = SharedStart(listing);
    for (ListedItem& item : listing.items)
        item.order = OrderOf(names, item, shared);
    std::sort(listing.items.begin(), listing.items.end(), [names](const ListedItem& a, const ListedItem& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return KeyLess({names + a.at, a.length}, a.kind == ItemKind::Descend, {names + b.at, b.length},
                       b.kind == ItemKind::Descend);
    });
    return listed;
}

}  // namespace kcheck
