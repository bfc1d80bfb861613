// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "atomic_file.h"

#include "file_calls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

using platform::g_fileCalls;
using platform::WriteFaultKind;

namespace {

// Saves a file through a safe writer that works inside the target's folder. Open resolves the
// target and starts the writer, each Write goes to the offset reached so far, and Commit finishes
// the file and closes up. Open reports most failures by its return value, while Write and Commit
// raise them through Throw. Whatever was not committed is discarded by Abort, which the destructor
// and the next Open also call.
int ErrorOf(const platform::WriteFault& fault)
{
    if (fault.error != 0)
        return fault.error;
    return fault.kind == WriteFaultKind::Exists ? EEXIST : EPERM;
}

}  // namespace

CAtomicFile::~CAtomicFile() { Abort(); }

BOOL CAtomicFile::Open(LPCTSTR target, UINT openFlags, CFileException* error)
{
    Abort();
    m_strFileName = target;
    const auto fail = [&](int osError) {
        // osError was passed by value, so calls made in here cannot change it through errno.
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
        // A missing target is no error, since the save then creates it.
        if (errno != ENOENT)
            return fail(errno);
    } else if (S_ISLNK(link.st_mode)) {
        if (char* real = g_fileCalls->realpath(target, nullptr)) {
            resolved = real;
            std::free(real);
        }
    }
    // The folder is taken from the resolved path, so a link into another folder has its file
    // replaced there.
    if (const platform::Status opened = m_folder.Open(FolderOfPath(resolved).c_str()); !opened)
        return fail(opened.Failure().error);
    auto opened = m_writer.Open(m_folder, NameOfPath(resolved), {.replace = true, .fileOnly = true, .inPlace = true});
    // Raised instead of returned; Throw can also name a file that was left behind, which fail does
    // not.
    if (!opened && opened.Failure().kind == WriteFaultKind::Owner)
        Throw(opened.Failure());
    if (!opened)
        return fail(ErrorOf(opened.Failure()));
    m_hFile = m_writer.Handle();
    m_nWritten = 0;
    return TRUE;
}

void CAtomicFile::Write(const void* buffer, UINT count)
{
    if (auto written = m_writer.WriteAt(buffer, count, m_nWritten); !written)
        Throw(written.Failure());
    m_nWritten += off_t(count);
}

void CAtomicFile::Commit()
{
    // The old contents may be longer: 60 bytes written over 100 would keep the last 40 without
    // this cut.
    if (m_writer.InPlace())
        if (auto cut = m_writer.Truncate(m_nWritten); !cut)
            Throw(cut.Failure());
    auto committed = m_writer.Commit();
    // Handle and folder are let go before the result is checked, so a failed commit leaves them
    // closed too.
    m_hFile = -1;
    m_folder.Close();
    if (!committed)
        Throw(committed.Failure());
}

void CAtomicFile::Throw(const platform::WriteFault& fault) const
{
    const int osError = ErrorOf(fault);
    CFileException error(CFileException::OsErrorToCause(osError), osError, m_strFileName);
    if (!m_writer.LeftBehind().empty()) {
        error.m_strLeftBehind = CString(JoinPath(FolderOfPath(m_strFileName.str()), m_writer.LeftBehind()));
        error.m_lLeftBehindError = m_writer.LeftBehindError();
    }
    throw error;
}

void CAtomicFile::Abort()
{
    m_hFile = -1;
    // Discard comes before the folder is closed, as the writer was opened on that folder.
    m_writer.Discard();
    m_folder.Close();
}
