// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "safe_writer.h"

#include "file_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

Result<void, WriteFault> SafeWriter::Open(const CFolder& folder, std::string name, Policy policy, MayReplace mayReplace)
{
    Discard();
    m_pFolder = &folder;
    m_strName = std::move(name);
    m_policy = policy;
    m_mayReplace = std::move(mayReplace);
    m_strLeftBehind.clear();
    m_nLeftBehindError = 0;

    bool exists = false;
    struct stat existing {};
    if (auto looked = Look(exists, existing); !looked)
        return looked;
    const bool regular = exists && S_ISREG(existing.st_mode);
    m_bInPlace = policy.inPlace && regular && existing.st_nlink > 1;
    if (!m_bInPlace) {
        const int created = m_pending.Create(folder, 0666);
        if (created != 0 && !(policy.inPlace && regular && (created == EACCES || created == EPERM)))
            return Fail(WriteFaultKind::Create, created);
        m_bInPlace = created != 0;
        m_hFile = m_pending.Handle();
    }
    if (!m_bInPlace) {
        if (g_fileCalls->fstat(m_hFile, &m_made) != 0)
            return Fail(WriteFaultKind::Create, errno);
        bool kept = true;
        if (regular)
            if (auto passed = KeepOwnerAndMode(existing, kept); !passed)
                return passed;
        m_bInPlace = !kept;
    }
    if (m_bInPlace) {
        m_pending.Discard();
        m_hFile = -1;
        return OpenInPlace();
    }
    return {};
}

Result<void, WriteFault> SafeWriter::Look(bool& exists, struct stat& existing) const
{
    const int found = m_pFolder->StatAt(m_strName.c_str(), existing);
    exists = found == 0;
    if (found == ENOENT)
        return {};
    if (found != 0)
        return WriteFault{WriteFaultKind::Look, found};
    struct stat named = existing;
    if (S_ISLNK(existing.st_mode) && m_pFolder->StatAt(m_strName.c_str(), named, true) != 0)
        named = existing;  // a link to nothing names nothing but itself
    if (m_mayReplace && !m_mayReplace(named))
        return WriteFault{WriteFaultKind::Refused};
    if (!m_policy.replace)
        return WriteFault{WriteFaultKind::Exists};
    if (S_ISDIR(existing.st_mode))
        return WriteFault{WriteFaultKind::NotWritable, EISDIR};
    if (!m_policy.fileOnly)
        return {};
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return WriteFault{WriteFaultKind::NotWritable, ENXIO};
    if (S_ISREG(existing.st_mode) &&
        ((existing.st_mode & 0222) == 0 ||
         g_fileCalls->faccessat(m_pFolder->Handle(), m_strName.c_str(), W_OK, AT_EACCESS) != 0))
        return WriteFault{WriteFaultKind::NotWritable, EACCES};
    return {};
}

// kept is false where the owner or group cannot be kept and the target may
// be rewritten in place instead.
Result<void, WriteFault> SafeWriter::KeepOwnerAndMode(const struct stat& target, bool& kept)
{
    kept = true;
    if ((m_made.st_uid != target.st_uid || m_made.st_gid != target.st_gid) &&
        g_fileCalls->fchown(m_hFile, target.st_uid, target.st_gid) != 0) {
        if (errno == EPERM && m_policy.inPlace) {
            kept = false;
            return {};
        }
        return Fail(WriteFaultKind::Owner, errno);
    }
    // After the owner: changing it clears the set-user-ID and set-group-ID bits.
    if (g_fileCalls->fchmod(m_hFile, target.st_mode & 07777) != 0)
        return Fail(WriteFaultKind::Owner, errno);
    return {};
}

Result<void, WriteFault> SafeWriter::OpenInPlace()
{
    const int fd = g_fileCalls->openat(m_pFolder->Handle(), m_strName.c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return Fail(WriteFaultKind::Create, errno);
    m_hFile = fd;
    if (g_fileCalls->fstat(fd, &m_made) != 0)
        return Fail(WriteFaultKind::Create, errno);
    if (!S_ISREG(m_made.st_mode))
        return Fail(WriteFaultKind::NotWritable, ENXIO);
    return {};
}

Result<void, WriteFault> SafeWriter::WriteAt(const void* bytes, std::size_t count, off_t offset)
{
    if (m_hFile < 0)
        return WriteFault{WriteFaultKind::Write, EBADF};
    // In place the target's own bytes are lost with the first byte written:
    // a disk too full for the rest fails before that. Where the file system
    // cannot reserve room, the writes go on without.
    if (m_bInPlace && g_fileCalls->fallocate(m_hFile, FALLOC_FL_KEEP_SIZE, 0, offset + off_t(count)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINTR)
        return Fail(WriteFaultKind::Write, errno);
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = g_fileCalls->pwrite(m_hFile, at, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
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
    if (m_hFile < 0 || g_fileCalls->ftruncate(m_hFile, length) != 0)
        return Fail(WriteFaultKind::Write, m_hFile < 0 ? EBADF : errno);
    return {};
}

Result<void, WriteFault> SafeWriter::Commit()
{
    if (m_hFile < 0)
        return WriteFault{WriteFaultKind::Flush, EBADF};
    if (g_fileCalls->fsync(m_hFile) != 0)
        return Fail(WriteFaultKind::Flush, errno);
    if (m_bInPlace) {
        const int fd = m_hFile;
        m_hFile = -1;
        m_bInPlace = false;
        if (g_fileCalls->close(fd) != 0 && errno != EINTR)
            return WriteFault{WriteFaultKind::Flush, errno};
        return {};
    }
    bool exists = false;
    struct stat existing {};
    if (auto looked = Look(exists, existing); !looked) {
        Discard();
        return looked;
    }
    if (const int error = m_pending.Publish(m_strName.c_str(), m_policy.replace); error != 0)
        return error == EEXIST ? Fail(WriteFaultKind::Exists, 0) : Fail(WriteFaultKind::Name, error);
    m_hFile = -1;
    if (const int error = m_pFolder->Sync(); error != 0)
        return WriteFault{WriteFaultKind::FolderSync, error};
    return {};
}

WriteFault SafeWriter::Fail(WriteFaultKind kind, int error)
{
    Discard();
    return WriteFault{kind, error};
}

void SafeWriter::Discard()
{
    if (m_bInPlace && m_hFile >= 0)
        g_fileCalls->close(m_hFile);
    m_hFile = -1;
    m_bInPlace = false;
    const std::string temp = m_pending.TemporaryName();
    if (const int left = m_pending.Discard(); left != 0) {
        m_strLeftBehind = temp;
        m_nLeftBehindError = left;
    }
}

}  // namespace platform
