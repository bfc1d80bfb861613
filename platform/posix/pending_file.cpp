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

Status PendingFile::Create(const Folder& folder, mode_t mode)
{
    static_cast<void>(Discard());  // a file made before and not named: its leftover was the caller's to ask for
    folder_ = &folder;
    // An unnamed file gets its name through /proc; without /proc it must have one from the start.
    if (g_fileCalls->faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {
        const int fd = g_fileCalls->openat(folder.Handle(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            unnamed_ = true;
            return {};
        }
        if (!NoUnnamedFiles(errno))
            return SystemError{errno};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomTemporaryName();
        // Held before it exists, so that no moment passes where a signal would leave it.
        if (Status held = hold_.Hold(folder.Handle(), name.c_str()); !held)
            return held;
        const int fd = g_fileCalls->openat(folder.Handle(), name.c_str(),
                                           O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = name;
            return {};
        }
        const int error = errno;
        hold_.Release();
        if (error != EEXIST)
            return SystemError{error};
    }
    return SystemError{EEXIST};
}

Status PendingFile::LinkUnnamed(const char* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (g_fileCalls->linkat(AT_FDCWD, self.c_str(), folder_->Handle(), name, AT_SYMLINK_FOLLOW) != 0)
        return SystemError{errno};
    return {};
}

Status PendingFile::NameTemporarily()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = RandomTemporaryName();
        if (Status held = hold_.Hold(folder_->Handle(), name.c_str()); !held)
            return held;
        const Status linked = LinkUnnamed(name.c_str());
        if (linked) {
            unnamed_ = false;
            temporary_ = name;
            return {};
        }
        hold_.Release();
        if (linked.Failure().error != EEXIST)
            return linked;
    }
    return SystemError{EEXIST};
}

Status PendingFile::Publish(const char* name, bool replace)
{
    if (fd_ < 0)
        return SystemError{EBADF};
    if (unnamed_) {
        const Status linked = LinkUnnamed(name);
        if (linked) {
            unnamed_ = false;
            if (Status closed = CloseFile(); !closed) {
                g_fileCalls->unlinkat(folder_->Handle(), name, 0);  // the name was new: as if never given
                return closed;
            }
            return {};
        }
        if (linked.Failure().error != EEXIST || !replace)
            return linked;
        // Only a rename replaces a name in one step, and it needs a name to start from.
        if (Status named = NameTemporarily(); !named)
            return named;
    }
    // Closed before the name is taken, so that nothing can fail once it is.
    if (Status closed = CloseFile(); !closed)
        return closed;
    return MoveOnto(name, replace);
}

Status PendingFile::MoveOnto(const char* name, bool replace)
{
    const int folder = folder_->Handle();
    {
        StopSignalsBlocked blocked;
        if (g_fileCalls->renameat2(folder, temporary_.c_str(), folder, name, replace ? 0 : RENAME_NOREPLACE) == 0) {
            temporary_.clear();
            hold_.Release();
            return {};
        }
    }
    const int error = errno;
    if (replace || !NoSuchOperation(error))
        return SystemError{error};
    // A hard link never replaces a name either.
    if (g_fileCalls->linkat(folder, temporary_.c_str(), folder, name, 0) == 0) {
        StopSignalsBlocked blocked;
        if (g_fileCalls->unlinkat(folder, temporary_.c_str(), 0) != 0) {
            const int left = errno;
            g_fileCalls->unlinkat(folder, name, 0);  // not written, as the caller will say
            return SystemError{left};
        }
        temporary_.clear();
        hold_.Release();
        return {};
    }
    if (!NoHardLinks(errno))
        return SystemError{errno};
    return MoveOntoClaimedName(name);
}

// Neither a rename that refuses to replace nor hard links: the name is
// claimed by creating an empty file there, which fails if anything stands
// there, and the file is renamed over that claim while it is still ours.
Status PendingFile::MoveOntoClaimedName(const char* name)
{
    const int folder = folder_->Handle();
    NameRemovedOnStop claim;
    if (Status held = claim.Hold(folder, name); !held)
        return held;
    const int fd = g_fileCalls->openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SystemError{errno};
    struct stat mine {};
    const int statError = g_fileCalls->fstat(fd, &mine) == 0 ? 0 : errno;
    g_fileCalls->close(fd);
    StopSignalsBlocked blocked;
    const auto now = folder_->StatAt(name);
    if (statError != 0 || !now || now->st_dev != mine.st_dev || now->st_ino != mine.st_ino) {
        claim.Release();  // what stands there now is not ours
        return SystemError{statError != 0 ? statError : EEXIST};
    }
    if (g_fileCalls->renameat2(folder, temporary_.c_str(), folder, name, 0) != 0) {
        const int error = errno;
        g_fileCalls->unlinkat(folder, name, 0);
        return SystemError{error};
    }
    claim.Release();
    temporary_.clear();
    hold_.Release();
    return {};
}

Status PendingFile::CloseFile()
{
    if (fd_ < 0)
        return {};
    const int fd = fd_;
    fd_ = -1;
    if (g_fileCalls->close(fd) != 0 && errno != EINTR)
        return SystemError{errno};
    return {};
}

Status PendingFile::Discard()
{
    if (fd_ >= 0)
        g_fileCalls->close(fd_);
    fd_ = -1;
    Status removed;
    if (!temporary_.empty() && g_fileCalls->unlinkat(folder_->Handle(), temporary_.c_str(), 0) != 0 && errno != ENOENT)
        removed = SystemError{errno};
    temporary_.clear();
    hold_.Release();
    unnamed_ = false;
    return removed;
}

}  // namespace platform
