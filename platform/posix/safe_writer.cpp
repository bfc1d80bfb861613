// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "safe_writer.h"

#include "file_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Settles between two routes: a pending file that Commit later names, or the target itself
// rewritten. In place wins when a regular target has more than one link, when the folder refuses
// the new file, or when the owner cannot be kept; the last two are known only after trying, so
// inPlace_ may change twice on the way.
Result<void, WriteFault> SafeWriter::Open(const Folder& folder, std::string name, Policy policy, MayReplace mayReplace)
{
    // Ends an earlier use of the writer first; a name left behind by that is then forgotten by the
    // clearing below.
    Discard();
    folder_ = &folder;
    name_ = std::move(name);
    policy_ = policy;
    mayReplace_ = std::move(mayReplace);
    leftBehind_.clear();
    leftBehindError_ = 0;

    bool exists = false;
    struct stat existing {};
    if (auto looked = Look(exists, existing); !looked)
        return looked;
    const bool regular = exists && S_ISREG(existing.st_mode);
    // With st_nlink 2, a rename would move only this name to the new file and leave the other name
    // on the old bytes.
    inPlace_ = policy.inPlace && regular && existing.st_nlink > 1;
    if (!inPlace_) {
        const Status created = pending_.Create(folder, 0666);
        const int error = created ? 0 : created.Failure().error;
        if (error != 0 && !(policy.inPlace && regular && (error == EACCES || error == EPERM)))
            return Fail(WriteFaultKind::Create, error);
        inPlace_ = error != 0;
        fd_ = pending_.Handle();
    }
    if (!inPlace_) {
        // KeepOwnerAndMode compares made_ with the target's owner, so it must be filled before.
        if (g_fileCalls->fstat(fd_, &made_) != 0)
            return Fail(WriteFaultKind::Create, errno);
        bool kept = true;
        if (regular)
            if (auto passed = KeepOwnerAndMode(existing, kept); !passed)
                return passed;
        inPlace_ = !kept;
    }
    if (inPlace_) {
        // The pending file goes before the target is opened. fd_ may still hold its closed number,
        // which Fail would close a second time now that inPlace_ is set.
        DiscardPending();
        fd_ = -1;
        return OpenInPlace();
    }
    return {};
}

Result<void, WriteFault> SafeWriter::Look(bool& exists, struct stat& existing) const
{
    const auto found = folder_->StatAt(name_.c_str());
    exists = bool(found);
    if (!found && found.Failure().error == ENOENT)
        return {};
    if (!found)
        return WriteFault{WriteFaultKind::Look, found.Failure().error};
    existing = *found;
    // The caller's mayReplace judges the file a link leads to, while the checks further down judge
    // the link itself: a link to a folder is not refused with EISDIR.
    const auto followed = S_ISLNK(existing.st_mode) ? folder_->StatAt(name_.c_str(), true) : found;
    const struct stat& named = followed ? *followed : existing;  // a link to nothing names nothing but itself
    if (mayReplace_ && !mayReplace_(named))
        return WriteFault{WriteFaultKind::Refused};
    if (!policy_.replace)
        return WriteFault{WriteFaultKind::Exists};
    if (S_ISDIR(existing.st_mode))
        return WriteFault{WriteFaultKind::NotWritable, EISDIR};
    if (!policy_.fileOnly)
        return {};
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return WriteFault{WriteFaultKind::NotWritable, ENXIO};
    // Mode 0444 & 0222 is 0 and is refused even for root, whom faccessat would let through; 0644
    // leaves 0200, and faccessat then decides for the effective user.
    if (S_ISREG(existing.st_mode) &&
        ((existing.st_mode & 0222) == 0 ||
         g_fileCalls->faccessat(folder_->Handle(), name_.c_str(), W_OK, AT_EACCESS) != 0))
        return WriteFault{WriteFaultKind::NotWritable, EACCES};
    return {};
}

// kept is false where the owner or group cannot be kept and the target may
// be rewritten in place instead.
Result<void, WriteFault> SafeWriter::KeepOwnerAndMode(const struct stat& target, bool& kept)
{
    kept = true;
    if ((made_.st_uid != target.st_uid || made_.st_gid != target.st_gid) &&
        g_fileCalls->fchown(fd_, target.st_uid, target.st_gid) != 0) {
        if (errno == EPERM && policy_.inPlace) {
            kept = false;
            return {};
        }
        return Fail(WriteFaultKind::Owner, errno);
    }
    // After the owner: changing it clears the set-user-ID and set-group-ID bits.
    if (g_fileCalls->fchmod(fd_, target.st_mode & 07777) != 0)
        return Fail(WriteFaultKind::Owner, errno);
    return {};
}

Result<void, WriteFault> SafeWriter::OpenInPlace()
{
    // No O_TRUNC, so the old bytes stay until the first write or Truncate. O_NOFOLLOW fails on a
    // link put there since Look, and O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = g_fileCalls->openat(folder_->Handle(), name_.c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return Fail(WriteFaultKind::Create, errno);
    // Stored before the checks, so that Fail closes it.
    fd_ = fd;
    if (g_fileCalls->fstat(fd, &made_) != 0)
        return Fail(WriteFaultKind::Create, errno);
    if (!S_ISREG(made_.st_mode))
        return Fail(WriteFaultKind::NotWritable, ENXIO);
    return {};
}

Result<void, WriteFault> SafeWriter::WriteAt(const void* bytes, std::size_t count, off_t offset)
{
    if (fd_ < 0)
        return WriteFault{WriteFaultKind::Write, EBADF};
    // In place the target's own bytes are lost with the first byte written:
    // a disk too full for the rest fails before that. Where the file system
    // cannot reserve room, the writes go on without.
    if (inPlace_ && g_fileCalls->fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, offset + off_t(count)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINTR)
        return Fail(WriteFaultKind::Write, errno);
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A short write goes on where it stopped: of 100 bytes at offset 0, 60 written leave 40
        // for offset 60.
        const ssize_t n = g_fileCalls->pwrite(fd_, at, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and would loop forever; it is reported as a full disk.
        if (n <= 0)
            return Fail(WriteFaultKind::Write, n < 0 ? errno : ENOSPC);
        at += n;
        count -= std::size_t(n);
        offset += n;
    }
    return {};
}

Result<void, WriteFault> SafeWriter::Truncate(off_t length)
{
    if (fd_ < 0 || g_fileCalls->ftruncate(fd_, length) != 0)
        return Fail(WriteFaultKind::Write, fd_ < 0 ? EBADF : errno);
    return {};
}

Result<void, WriteFault> SafeWriter::Commit()
{
    if (fd_ < 0)
        return WriteFault{WriteFaultKind::Flush, EBADF};
    // Flushed before the name is given, so that the name never leads to data not yet on disk.
    if (g_fileCalls->fsync(fd_) != 0)
        return Fail(WriteFaultKind::Flush, errno);
    if (inPlace_) {
        const int fd = fd_;
        // Forgotten before the close, so that Discard cannot close the number again. On Linux it
        // is released even when close reports EINTR.
        fd_ = -1;
        inPlace_ = false;
        if (g_fileCalls->close(fd) != 0 && errno != EINTR)
            return WriteFault{WriteFaultKind::Flush, errno};
        return {};
    }
    bool exists = false;
    struct stat existing {};
    // What stands at the name may have changed since Open, so every check runs again; only the
    // verdict counts here.
    if (auto looked = Look(exists, existing); !looked) {
        Discard();
        return looked;
    }
    if (const Status named = pending_.Publish(name_.c_str(), policy_.replace); !named)
        return named.Failure().error == EEXIST ? Fail(WriteFaultKind::Exists, 0)
                                               : Fail(WriteFaultKind::Name, named.Failure().error);
    fd_ = -1;
    if (!policy_.syncFolder)
        return {};
    // Returned without Fail: the file already has its name, and there is nothing left to discard.
    if (const Status synced = folder_->Sync(); !synced)
        return WriteFault{WriteFaultKind::FolderSync, synced.Failure().error};
    return {};
}

// Callers pass errno by value, so it is read before Discard's own calls can change it.
WriteFault SafeWriter::Fail(WriteFaultKind kind, int error)
{
    Discard();
    return WriteFault{kind, error};
}

void SafeWriter::Discard()
{
    // Only the target's descriptor is closed here; the pending file closes its own.
    if (inPlace_ && fd_ >= 0)
        g_fileCalls->close(fd_);
    fd_ = -1;
    inPlace_ = false;
    DiscardPending();
}

void SafeWriter::DiscardPending()
{
    // A copy, since TemporaryName returns a reference into the object that is about to be
    // discarded.
    const std::string temp = pending_.TemporaryName();
    if (const Status removed = pending_.Discard(); !removed) {
        leftBehind_ = temp;
        leftBehindError_ = removed.Failure().error;
    }
}

}  // namespace platform
