// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include "file_calls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using platform::g_fileCalls;

CAtomicFile::~CAtomicFile() { Abort(); }

BOOL CAtomicFile::Open(LPCTSTR target, UINT openFlags, CFileException* error)
{
    Abort();
    m_strFileName = target;
    int failure = 0;
    const auto fail = [&](int osError) {
        Abort();
        if (error)
            *error = CFileException(CFileException::OsErrorToCause(osError), osError, m_strFileName);
        return FALSE;
    };
    if ((openFlags & 0x3) == modeRead)
        return fail(EINVAL);

    // Replace what a link points at, not the link itself; a link to nothing is replaced as a missing file is made.
    std::string resolved = target;
    struct stat link {};
    if (g_fileCalls->fstatat(AT_FDCWD, target, &link, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fail(errno);
    } else if (S_ISLNK(link.st_mode)) {
        if (char* real = g_fileCalls->realpath(target, nullptr)) {
            resolved = real;
            std::free(real);
        }
    }
    m_strFolder = FolderOfPath(resolved);
    m_strName = NameOfPath(resolved);
    if (const int opened = m_folder.Open(m_strFolder.c_str()); opened != 0)
        return fail(opened);

    struct stat existing {};
    const int found = m_folder.StatAt(m_strName.c_str(), existing);
    if (found != 0 && found != ENOENT)
        return fail(found);
    m_bExists = found == 0;
    const bool regular = m_bExists && S_ISREG(existing.st_mode);
    if (m_bExists && !regular && !S_ISLNK(existing.st_mode))
        return fail(S_ISDIR(existing.st_mode) ? EISDIR : ENXIO);
    // A read-only file is refused, also for a user whom the permissions would not stop.
    if (regular && ((existing.st_mode & 0222) == 0 ||
                    g_fileCalls->faccessat(m_folder.Handle(), m_strName.c_str(), W_OK, AT_EACCESS) != 0))
        return fail(EACCES);

    m_bInPlace = regular && existing.st_nlink > 1;
    if (!m_bInPlace) {
        const int created = m_pending.Create(m_folder, 0666);
        if (created != 0 && !(regular && (created == EACCES || created == EPERM)))
            return fail(created);
        m_bInPlace = created != 0 || (regular && !KeepOwnerAndMode(existing));
    }
    if (m_bInPlace) {
        m_pending.Discard();
        if (!OpenInPlace(failure))
            return fail(failure);
    } else {
        m_hFile = m_pending.Handle();
    }
    return TRUE;
}

bool CAtomicFile::OpenInPlace(int& failure)
{
    const int fd = g_fileCalls->openat(m_folder.Handle(), m_strName.c_str(),
                                       O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        failure = errno;
        return false;
    }
    struct stat info {};
    if (g_fileCalls->fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        failure = S_ISREG(info.st_mode) ? errno : ENXIO;
        g_fileCalls->close(fd);
        return false;
    }
    m_hFile = fd;
    return true;
}

// False when the owner or group cannot be kept, which a rename would change.
bool CAtomicFile::KeepOwnerAndMode(const struct stat& target)
{
    const int fd = m_pending.Handle();
    struct stat made {};
    if (g_fileCalls->fstat(fd, &made) != 0)
        ThrowDiscarding(errno);
    if ((made.st_uid != target.st_uid || made.st_gid != target.st_gid) &&
        g_fileCalls->fchown(fd, target.st_uid, target.st_gid) != 0) {
        if (errno == EPERM)
            return false;
        ThrowDiscarding(errno);
    }
    // After the owner: changing it clears the set-user-ID and set-group-ID bits.
    if (g_fileCalls->fchmod(fd, target.st_mode & 07777) != 0)
        ThrowDiscarding(errno);
    return true;
}

void CAtomicFile::Write(const void* buffer, UINT count)
{
    if (m_bInPlace)
        ReserveInPlace(count);
    try {
        CFile::Write(buffer, count);
    } catch (CFileException& error) {
        DiscardInto(error);
        throw;
    }
}

// Rewritten in place, the target's own bytes are lost with the first byte
// written: the room for the rest is taken first, so that a disk too full for
// it fails before anything of the target changes. Where the file system
// cannot reserve room, the writes go on without.
void CAtomicFile::ReserveInPlace(UINT count)
{
    const off_t at = g_fileCalls->lseek(m_hFile, 0, SEEK_CUR);
    if (at < 0)
        Throw(errno);
    if (g_fileCalls->fallocate(m_hFile, FALLOC_FL_KEEP_SIZE, 0, at + off_t(count)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINTR)
        Throw(errno);
}

void CAtomicFile::Commit()
{
    if (m_hFile < 0)
        Throw(EBADF);
    if (m_bInPlace) {
        const off_t end = g_fileCalls->lseek(m_hFile, 0, SEEK_CUR);
        if (end < 0 || g_fileCalls->ftruncate(m_hFile, end) != 0)
            Throw(errno);
        Flush();
        Close();
        return;
    }
    try {
        Flush();
    } catch (CFileException& error) {
        DiscardInto(error);
        throw;
    }
    if (const int published = m_pending.Publish(m_strName.c_str(), m_bExists); published != 0)
        ThrowDiscarding(published);
    m_hFile = -1;
    if (const int synced = m_folder.Sync(); synced != 0)
        Throw(synced);
    m_folder.Close();
}

void CAtomicFile::DiscardInto(CFileException& error)
{
    if (m_bInPlace)
        return;
    m_hFile = -1;
    const std::string temp = m_pending.TemporaryName();
    if (const int left = m_pending.Discard(); left != 0) {
        error.m_strLeftBehind = CString(m_strFolder + "/" + temp);
        error.m_lLeftBehindError = left;
    }
}

void CAtomicFile::ThrowDiscarding(int osError)
{
    CFileException error(CFileException::OsErrorToCause(osError), osError, m_strFileName);
    DiscardInto(error);
    throw error;
}

void CAtomicFile::Abort()
{
    if (m_bInPlace)
        CFile::Abort();
    m_hFile = -1;
    m_pending.Discard();
    m_folder.Close();
    m_bInPlace = false;
    m_bExists = false;
}
