// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "pending_file.h"

#include "file_calls.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>


namespace platform {

namespace {

constexpr std::size_t TEMP_DIGITS = 16;

std::string RandomTemporaryName()
{
    thread_local std::mt19937_64 random{std::random_device{}()};
    char digits[TEMP_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    return std::string(TEMP_PREFIX) + digits;
}

// The file system cannot make unnamed files, or this kernel cannot.
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The file system has no such rename, or no hard links.
bool NoSuchOperation(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS; }

}  // namespace

bool IsTemporaryName(std::string_view name)
{
    if (name.size() != TEMP_PREFIX.size() + TEMP_DIGITS || !name.starts_with(TEMP_PREFIX))
        return false;
    for (const char c : name.substr(TEMP_PREFIX.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

int PendingFile::Create(const Folder& folder, mode_t mode)
{
    Discard();
    folder_ = &folder;
    // An unnamed file gets its name through /proc; without /proc it must have one from the start.
    if (g_fileCalls->faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {
        const int fd = g_fileCalls->openat(folder.Handle(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return 0;
        }
        if (!NoUnnamedFiles(errno))
            return errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomTemporaryName();
        // Held before it exists, so that no moment passes where a signal would leave it.
        if (!hold_.Hold(folder.Handle(), name.c_str()))
            return errno;
        const int fd = g_fileCalls->openat(folder.Handle(), name.c_str(),
                                           O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = name;
            return 0;
        }
        const int error = errno;
        hold_.Release();
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int PendingFile::LinkUnnamed(const char* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return g_fileCalls->linkat(AT_FDCWD, self.c_str(), folder_->Handle(), name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int PendingFile::NameTemporarily()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomTemporaryName();
        if (!hold_.Hold(folder_->Handle(), name.c_str()))
            return errno;
        const int error = LinkUnnamed(name.c_str());
        if (error == 0) {
            unnamed_ = false;
            temporary_ = name;
            return 0;
        }
        hold_.Release();
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int PendingFile::Publish(const char* name, bool replace)
{
    if (fd_ < 0)
        return EBADF;
    if (unnamed_) {
        const int error = LinkUnnamed(name);
        if (error == 0) {
            unnamed_ = false;
            if (const int closed = CloseFile(); closed != 0) {
                g_fileCalls->unlinkat(folder_->Handle(), name, 0);  // the name was new: as if never given
                return closed;
            }
            return 0;
        }
        if (error != EEXIST || !replace)
            return error;
        // Only a rename replaces a name in one step, and it needs a name to start from.
        if (const int named = NameTemporarily(); named != 0)
            return named;
    }
    // Closed before the name is taken, so that nothing can fail once it is.
    if (const int closed = CloseFile(); closed != 0)
        return closed;
    return MoveOnto(name, replace);
}

int PendingFile::MoveOnto(const char* name, bool replace)
{
    const int folder = folder_->Handle();
    {
        StopSignalsBlocked blocked;
        if (g_fileCalls->renameat2(folder, temporary_.c_str(), folder, name, replace ? 0 : RENAME_NOREPLACE) == 0) {
            temporary_.clear();
            hold_.Release();
            return 0;
        }
    }
    const int error = errno;
    if (replace || !NoSuchOperation(error))
        return error;
    // A hard link never replaces a name either.
    if (g_fileCalls->linkat(folder, temporary_.c_str(), folder, name, 0) == 0) {
        StopSignalsBlocked blocked;
        if (g_fileCalls->unlinkat(folder, temporary_.c_str(), 0) != 0) {
            const int left = errno;
            g_fileCalls->unlinkat(folder, name, 0);  // not written, as the caller will say
            return left;
        }
        temporary_.clear();
        hold_.Release();
        return 0;
    }
    if (!NoHardLinks(errno))
        return errno;
    return MoveOntoClaimedName(name);
}

// Neither a rename that refuses to replace nor hard links: the name is
// claimed by creating an empty file there, which fails if anything stands
// there, and the file is renamed over that claim while it is still ours.
int PendingFile::MoveOntoClaimedName(const char* name)
{
    const int folder = folder_->Handle();
    NameRemovedOnStop claim;
    if (!claim.Hold(folder, name))
        return errno;
    const int fd = g_fileCalls->openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    struct stat mine {};
    const int statError = g_fileCalls->fstat(fd, &mine) == 0 ? 0 : errno;
    g_fileCalls->close(fd);
    StopSignalsBlocked blocked;
    struct stat now {};
    if (statError != 0 || folder_->StatAt(name, now) != 0 || now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
        claim.Release();  // what stands there now is not ours
        return statError != 0 ? statError : EEXIST;
    }
    if (g_fileCalls->renameat2(folder, temporary_.c_str(), folder, name, 0) != 0) {
        const int error = errno;
        g_fileCalls->unlinkat(folder, name, 0);
        return error;
    }
    claim.Release();
    temporary_.clear();
    hold_.Release();
    return 0;
}

int PendingFile::CloseFile()
{
    if (fd_ < 0)
        return 0;
    const int fd = fd_;
    fd_ = -1;
    return g_fileCalls->close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int PendingFile::Discard()
{
    if (fd_ >= 0)
        g_fileCalls->close(fd_);
    fd_ = -1;
    int error = 0;
    if (!temporary_.empty() && g_fileCalls->unlinkat(folder_->Handle(), temporary_.c_str(), 0) != 0 && errno != ENOENT)
        error = errno;
    temporary_.clear();
    hold_.Release();
    unnamed_ = false;
    return error;
}

}  // namespace platform
