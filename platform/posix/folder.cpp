// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "folder.h"

#include "file_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <utility>

namespace platform {

namespace {

// O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder, and O_CLOEXEC keeps the
// descriptor from programs started later.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

// The source is left with -1, so only one of the two objects ever closes the descriptor.
Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept
{
    // Without this test, moving a folder onto itself would close the descriptor and lose it.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() { Close(); }

// Resetting to -1 makes a second call harmless.
void Folder::Close()
{
    if (fd_ >= 0)
        g_fileCalls->close(fd_);
    fd_ = -1;
}

Status Folder::Open(const char* path)
{
    // The old folder is let go of first, so after a failure this object is closed.
    Close();
    const int fd = g_fileCalls->open(path, FOLDER_FLAGS, 0);
    if (fd < 0)
        return SystemError{errno};
    fd_ = fd;
    return {};
}

// The walk in pieces happens in a local Folder that is moved in only on success: a failure there
// keeps the old folder, and from may be this very object. A short path goes to Open, which closes
// first.
Status Folder::OpenLong(const std::string& path, const Folder* from)
{
    if (path.empty())
        return SystemError{ENOENT};
    const bool relative = path.front() != '/';
    // PATH_MAX counts the terminating null, so the longest path that fits has PATH_MAX - 1 bytes.
    if (path.size() < PATH_MAX && !(from && relative))
        return Open(path.c_str());
    Folder at;
    const int base = from && relative ? from->Handle() : AT_FDCWD;
    for (std::size_t begin = 0; begin < path.size();) {
        // The longest piece that fits and ends at a slash (or the path's end).
        std::size_t end = path.size();
        if (end - begin >= PATH_MAX) {
            // With a PATH_MAX of 4096 the search goes back from begin + 4095, so a piece has at
            // most 4095 bytes. No slash after begin means a single name too long for any call.
            end = path.rfind('/', begin + PATH_MAX - 1);
            if (end == std::string::npos || end <= begin)
                return SystemError{ENAMETOOLONG};
        }
        const std::string piece = path.substr(begin, end - begin);
        begin = end + 1;
        if (piece.empty())
            continue;
        // The first piece starts from base, which openat ignores for an absolute path; later ones
        // start from the folder just reached.
        const int fd = g_fileCalls->openat(at.IsOpen() ? at.Handle() : base, piece.c_str(), FOLDER_FLAGS, 0);
        if (fd < 0)
            return SystemError{errno};
        // Closed only now, because the openat above still needed it as its starting point.
        at.Close();
        at.fd_ = fd;
    }
    if (!at.IsOpen())  // the path was only slashes
        return Open("/");
    *this = std::move(at);
    return {};
}

Status Folder::OpenChild(const Folder& parent, const char* name, bool create, bool* created)
{
    // parent must be another object, since its handle would be gone after this.
    Close();
    if (created)
        *created = false;
    // For a missing folder the first round gets ENOENT and makes it, and the second opens it. The
    // further round covers a folder removed in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = g_fileCalls->openat(parent.Handle(), name, FOLDER_FLAGS | O_NOFOLLOW, 0);
        if (fd >= 0) {
            fd_ = fd;
            return {};
        }
        if (errno != ENOENT || !create)
            return SystemError{errno};
        // Another program may make or remove it meanwhile: open what is there then.
        if (g_fileCalls->mkdirat(parent.Handle(), name, 0777) == 0) {
            if (created)
                *created = true;
        } else if (errno != EEXIST) {
            // EEXIST is no failure here: someone else made the name first, and the next round
            // opens it.
            return SystemError{errno};
        }
    }
    return SystemError{ENOENT};
}

// child may be this object, as it is replaced only at the end. levels must be at least 1: with 0
// nothing is opened, and the result is a closed folder without an error.
Status Folder::OpenParent(const Folder& child, int levels)
{
    // "../../.." in pieces that stay well inside the longest path the system takes.
    constexpr int LEVELS_PER_CALL = 1000;
    Folder from;
    const Folder* at = &child;
    for (int left = levels; left > 0;) {
        // 2500 levels go as 1000, 1000 and 500. A full step is 2 + 999 * 3 = 2999 bytes of path.
        const int step = std::min(left, LEVELS_PER_CALL);
        std::string path;
        for (int i = 0; i < step; ++i)
            path += i == 0 ? ".." : "/..";
        const int fd = g_fileCalls->openat(at->Handle(), path.c_str(), FOLDER_FLAGS, 0);
        if (fd < 0)
            return SystemError{errno};
        from.Close();
        from.fd_ = fd;
        at = &from;
        left -= step;
    }
    *this = std::move(from);
    return {};
}

Status Folder::Sync() const
{
    if (g_fileCalls->fsync(fd_) != 0)
        return SystemError{errno};
    return {};
}

Result<struct stat, SystemError> Folder::Stat() const
{
    struct stat info {};
    if (g_fileCalls->fstat(fd_, &info) != 0)
        return SystemError{errno};
    return info;
}

bool Folder::CountsFoldersInLinks() const
{
    struct statfs info {};
    if (fstatfs(fd_, &info) != 0)
        return false;
    switch (info.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

Result<struct stat, SystemError> Folder::StatAt(const char* name, bool follow) const
{
    struct stat info {};
    if (g_fileCalls->fstatat(fd_, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return SystemError{errno};
    return info;
}

// Never gives Unknown, and gives Link only when follow is off. A link whose target is missing,
// asked with follow, is Other.
Folder::Kind Folder::KindOf(const char* name, bool follow) const
{
    const auto info = StatAt(name, follow);
    if (!info)
        return Kind::Other;
    if (S_ISREG(info->st_mode))
        return Kind::Regular;
    if (S_ISDIR(info->st_mode))
        return Kind::Folder;
    return S_ISLNK(info->st_mode) ? Kind::Link : Kind::Other;
}

long Folder::ReadEntries(std::span<char> buffer) const
{
    // The system continues from the descriptor's own position, which nothing here rewinds: a
    // second listing through the same descriptor goes on where the first stopped. A buffer too
    // small for the next entry fails with EINVAL.
    ssize_t got;
    do
        got = ::getdents64(fd_, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    return long(got);
}

// offset must be the start of a record within the bytes just read. name points into buffer and is
// valid only until the next read overwrites it; a sink that keeps it must copy it.
std::size_t Folder::Decode(std::span<const char> buffer, std::size_t offset, std::string_view& name, Kind& kind)
{
    const char* entry = buffer.data() + offset;
    unsigned short length = 0;
    unsigned char type = DT_UNKNOWN;
    // Copied out with memcpy because a span of char promises no alignment. The length covers the
    // whole record with its padding: a record of 24 bytes at offset 48 makes the next offset 72.
    std::memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
    std::memcpy(&type, entry + offsetof(struct dirent64, d_type), sizeof type);
    name = entry + offsetof(struct dirent64, d_name);
    switch (type) {
    case DT_REG: kind = Kind::Regular; break;
    case DT_DIR: kind = Kind::Folder; break;
    case DT_LNK: kind = Kind::Link; break;
    // Kept apart from Other, so that a caller knows to ask KindOf for this entry.
    case DT_UNKNOWN: kind = Kind::Unknown; break;
    default: kind = Kind::Other; break;
    }
    return offset + length;
}

Status Folder::RemoveEmpty(const char* name) const
{
    if (g_fileCalls->unlinkat(fd_, name, AT_REMOVEDIR) == 0)
        return {};
    // POSIX lets a system report a folder that is not empty with either number; callers need to
    // test only ENOTEMPTY.
    return SystemError{errno == EEXIST ? ENOTEMPTY : errno};
}

}  // namespace platform
