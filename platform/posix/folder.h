// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Folder: a folder held by its descriptor, so that the names in it are
// reached without walking a path again: a folder moved or replaced by a link
// meanwhile cannot send a file elsewhere, and a folder however deep below
// another is reached from it. Nothing raises.
#pragma once

#include "path.h"
#include "result.h"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace platform {

class Folder {
public:
    // What a folder's listing says an entry is; Unknown where the file system
    // does not say, so that only those are asked.
    enum class Kind : std::uint8_t { Regular, Folder, Link, Other, Unknown };

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();

    // The folder at path, following links as any path does.
    Status Open(const char* path);
    // The same for a path of any length: one the system cannot take at once
    // is followed in pieces of whole names, each from the folder before it.
    // A relative path is followed from the folder from where one is given.
    Status OpenLong(const std::string& path, const Folder* from = nullptr);
    // The folder called name in parent, never through a link (ELOOP for a
    // link, ENOTDIR for anything else that is not a folder). With create, a
    // missing one is made first; created then tells whether this call made it.
    Status OpenChild(const Folder& parent, const char* name, bool create, bool* created = nullptr);
    // The folder levels above child, reached through "..". The caller
    // compares its identity with the one it remembers.
    Status OpenParent(const Folder& child, int levels);
    // Makes the names changed in it durable.
    Status Sync() const;
    Result<struct stat, SystemError> Stat() const;
    // Whether the folder's file system counts the folders in a folder in its
    // links, two more than them, as ext2 to ext4, XFS and tmpfs do: a folder
    // with two links there has none. Others (btrfs, network and FUSE file
    // systems) may not, and false says nothing.
    bool CountsFoldersInLinks() const;
    // What stands at name in the folder; a link there is followed only when asked.
    Result<struct stat, SystemError> StatAt(const char* name, bool follow = false) const;
    // What name in the folder is: a link is followed when follow is set.
    // Other when it cannot be asked.
    Kind KindOf(const char* name, bool follow) const;
    // Removes the folder name in it if it is empty (ENOTEMPTY otherwise).
    Status RemoveEmpty(const char* name) const;
    // Calls sink(name, kind) for every entry but "." and "..", reading the
    // listing in calls of buffer's size. A failure means the listing broke
    // off; the names before it were given.
    template <class Sink>
    Status List(std::span<char> buffer, Sink&& sink) const;

    int Handle() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    // One read of the listing into buffer: the bytes read, 0 at its end, or -1 with errno set.
    long ReadEntries(std::span<char> buffer) const;
    // The entry at offset of buffer: its name, its kind and the offset of the next one.
    static std::size_t Decode(std::span<const char> buffer, std::size_t offset, std::string_view& name, Kind& kind);

    int fd_ = -1;
};

template <class Sink>
Status Folder::List(std::span<char> buffer, Sink&& sink) const
{
    for (;;) {
        const long got = ReadEntries(buffer);
        if (got < 0)
            return SystemError{errno};
        if (got == 0)
            return {};
        for (std::size_t at = 0; at < std::size_t(got);) {
            std::string_view name;
            Kind kind;
            at = Decode(buffer, at, name, kind);
            if (name != "." && name != "..")
                sink(name, kind);
        }
    }
}

}  // namespace platform
