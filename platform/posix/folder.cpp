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
#include <utility>

namespace platform {

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

int ErrorOf(int result) { return result < 0 ? errno : 0; }

}  // namespace

Folder::Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder() { Close(); }

void Folder::Close()
{
    if (fd_ >= 0)
        g_fileCalls->close(fd_);
    fd_ = -1;
}

int Folder::Open(const char* path)
{
    Close();
    const int fd = g_fileCalls->open(path, FOLDER_FLAGS, 0);
    if (fd < 0)
        return errno;
    fd_ = fd;
    return 0;
}

int Folder::OpenLong(const std::string& path)
{
    if (path.size() < PATH_MAX)
        return Open(path.c_str());
    Folder at;
    if (const int error = at.Open(path.front() == '/' ? "/" : "."); error != 0)
        return error;
    for (std::size_t begin = 0; begin < path.size();) {
        // The longest piece that fits and ends at a slash (or the path's end).
        std::size_t end = path.size();
        if (end - begin >= PATH_MAX) {
            end = path.rfind('/', begin + PATH_MAX - 1);
            if (end == std::string::npos || end <= begin)
                return ENAMETOOLONG;
        }
        const std::string piece = path.substr(begin, end - begin);
        begin = end + 1;
        if (piece.empty())
            continue;
        const int fd = g_fileCalls->openat(at.Handle(), piece.c_str(), FOLDER_FLAGS, 0);
        if (fd < 0)
            return errno;
        at.Close();
        at.fd_ = fd;
    }
    *this = std::move(at);
    return 0;
}

int Folder::OpenChild(const Folder& parent, const char* name, bool create, bool* created)
{
    Close();
    if (created)
        *created = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = g_fileCalls->openat(parent.Handle(), name, FOLDER_FLAGS | O_NOFOLLOW, 0);
        if (fd >= 0) {
            fd_ = fd;
            return 0;
        }
        if (errno != ENOENT || !create)
            return errno;
        // Another program may make or remove it meanwhile: open what is there then.
        if (g_fileCalls->mkdirat(parent.Handle(), name, 0777) == 0) {
            if (created)
                *created = true;
        } else if (errno != EEXIST) {
            return errno;
        }
    }
    return ENOENT;
}

int Folder::OpenParent(const Folder& child, int levels)
{
    // "../../.." in pieces that stay well inside the longest path the system takes.
    constexpr int LEVELS_PER_CALL = 1000;
    Folder from;
    const Folder* at = &child;
    for (int left = levels; left > 0;) {
        const int step = std::min(left, LEVELS_PER_CALL);
        std::string path;
        for (int i = 0; i < step; ++i)
            path += i == 0 ? ".." : "/..";
        const int fd = g_fileCalls->openat(at->Handle(), path.c_str(), FOLDER_FLAGS, 0);
        if (fd < 0)
            return errno;
        from.Close();
        from.fd_ = fd;
        at = &from;
        left -= step;
    }
    *this = std::move(from);
    return 0;
}

int Folder::Sync() const { return ErrorOf(g_fileCalls->fsync(fd_)); }

int Folder::Stat(struct stat& info) const { return ErrorOf(g_fileCalls->fstat(fd_, &info)); }

int Folder::StatAt(const char* name, struct stat& info, bool follow) const
{
    return ErrorOf(g_fileCalls->fstatat(fd_, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW));
}

Folder::Kind Folder::KindOf(const char* name, bool follow) const
{
    struct stat info {};
    if (StatAt(name, info, follow) != 0)
        return Kind::Other;
    if (S_ISREG(info.st_mode))
        return Kind::Regular;
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return S_ISLNK(info.st_mode) ? Kind::Link : Kind::Other;
}

long Folder::ReadEntries(std::vector<char>& buffer) const
{
    ssize_t got;
    do
        got = ::getdents64(fd_, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    return long(got);
}

std::size_t Folder::Decode(const std::vector<char>& buffer, std::size_t offset, std::string_view& name, Kind& kind)
{
    const char* entry = buffer.data() + offset;
    unsigned short length = 0;
    unsigned char type = DT_UNKNOWN;
    std::memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
    std::memcpy(&type, entry + offsetof(struct dirent64, d_type), sizeof type);
    name = entry + offsetof(struct dirent64, d_name);
    switch (type) {
    case DT_REG: kind = Kind::Regular; break;
    case DT_DIR: kind = Kind::Folder; break;
    case DT_LNK: kind = Kind::Link; break;
    case DT_UNKNOWN: kind = Kind::Unknown; break;
    default: kind = Kind::Other; break;
    }
    return offset + length;
}

int Folder::RemoveEmpty(const char* name) const
{
    if (g_fileCalls->unlinkat(fd_, name, AT_REMOVEDIR) == 0)
        return 0;
    return errno == EEXIST ? ENOTEMPTY : errno;
}

}  // namespace platform
