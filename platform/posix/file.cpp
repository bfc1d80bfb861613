// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "file.h"

#include "file_calls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {
// open, openat and ioctl take variable arguments, so their addresses do not fit the table's plain
// function pointers; wrappers with a fixed argument list do.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenAt(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int SyncRange(int fd, off_t offset, off_t count, unsigned flags) { return ::sync_file_range(fd, offset, count, flags); }
int Clone(int to, int from) { return ::ioctl(to, FICLONE, from); }
}  // namespace

// A function-local static is built on the first call, so the initialiser of g_fileCalls below can
// already point at a finished table.
const FileCalls& RealFileCalls()
{
    // Filled by position, so the order must follow the members of FileCalls. The compiler catches
    // a slip only where signatures differ: close and fsync swapped would still build.
    static const FileCalls calls{&OpenFile,   &OpenAt,     &::close,     &::read,      &::write,
                                 &::pread,    &::pwrite,   &::lseek,     &::fstat,     &::fstatat,
                                 &::faccessat, &::realpath, &::fsync,    &SyncRange,   &::ftruncate,
                                 &::fchmod,   &::fchown,   &::renameat2, &::linkat,    &::unlinkat,
                                 &::mkdirat,  &Clone,      &::copy_file_range, &::fallocate};
    return calls;
}

const FileCalls* g_fileCalls = &RealFileCalls();

}  // namespace platform

using platform::g_fileCalls;

// Looks at the number alone, not at the call that failed, so an EINVAL from a read becomes badSeek
// too. Several errors share one cause; the exact one survives only in m_lOsError.
CFileException::Cause CFileException::OsErrorToCause(int osError)
{
    switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EBADF:
    case EISDIR:
    case ENXIO:
    case ENODEV: return invalidFile;
    case EINVAL:
    case ESPIPE:
    case EOVERFLOW: return badSeek;
    case EIO: return hardIO;
    case ETXTBSY:
    case EBUSY: return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
    }
}

namespace {

// Without a default label, a compiler that checks switches over enums can point out a new cause
// that has no text yet.
const char* CauseText(CFileException::Cause cause)
{
    switch (cause) {
    case CFileException::none: return "原因不明のエラーです。";
    case CFileException::fileNotFound: return "ファイルが見つかりません。";
    case CFileException::badPath: return "パスが正しくありません。";
    case CFileException::tooManyOpenFiles: return "開いているファイルが多すぎます。";
    case CFileException::accessDenied: return "アクセスが拒否されました。";
    case CFileException::invalidFile: return "ファイルとして扱えないものです。";
    case CFileException::badSeek: return "ファイル位置の移動に失敗しました。";
    case CFileException::hardIO: return "入出力エラーが発生しました。";
    case CFileException::sharingViolation: return "ファイルが使用中です。";
    case CFileException::diskFull: return "ディスクの空き容量が足りません。";
    case CFileException::genericException: break;
    }
    return "エラーが発生しました。";
}

}  // namespace

// ENOSPC, for instance, gives the line with the file name, then the diskFull text with the
// system's own wording in brackets. An error number of 0 leaves the brackets out.
CString CFileException::GetErrorMessage() const
{
    std::string text = "ファイル「" + m_strFileName.str() + "」の処理中にエラーが発生しました。\n";
    text += CauseText(m_cause);
    if (m_lOsError != 0) {
        text += " (";
        text += std::strerror(m_lOsError);
        text += ")";
    }
    if (!m_strLeftBehind.IsEmpty()) {
        text += "\n一時ファイル「" + m_strLeftBehind.str() + "」を削除できませんでした。 (";
        text += std::strerror(m_lLeftBehindError);
        text += ")";
    }
    return CString(std::move(text));
}

// An error from this close is lost; call Close first where it matters. In a destructor the call
// reaches CFile's own Abort, not an override in a derived class.
CFile::~CFile() { Abort(); }

void CFile::Throw(int osError) const
{
    throw CFileException(CFileException::OsErrorToCause(osError), osError, m_strFileName);
}

namespace {

int FlagsOf(UINT openFlags)
{
    // Only the two lowest bits choose the access: modeCreate | modeWrite is 0x1001, and 0x1001 &
    // 0x3 is 1, so O_WRONLY. The share bits are masked away, and a value of 3 opens for reading.
    int flags = O_CLOEXEC;
    switch (openFlags & 0x3) {
    case CFile::modeWrite: flags |= O_WRONLY; break;
    case CFile::modeReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    // modeNoTruncate counts only together with modeCreate; alone it changes nothing.
    if (openFlags & CFile::modeCreate)
        flags |= O_CREAT | ((openFlags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    // Non-blocking, so that opening a FIFO does not wait for a writer. Only a
    // regular file is kept, and on one the flag changes nothing, so it stays.
    return flags | O_NONBLOCK;
}

}  // namespace

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    Abort();
    // Set before the attempt, so that a failure names the new file, not the one let go of.
    m_strFileName = fileName;
    return Adopt(g_fileCalls->open(fileName, FlagsOf(openFlags), 0666), false, error);
}

BOOL CFile::Adopt(int fd, bool trusted, CFileException* error)
{
    // Must stay the first statement: a failed open has left its reason in errno, and a later call
    // could overwrite it.
    int failure = fd < 0 ? errno : 0;
    struct stat info {};
    // Asks the descriptor, not the path, so what is checked is what is kept. A folder (EISDIR) and
    // a FIFO (ENXIO) both end as invalidFile.
    if (fd >= 0 && !trusted) {
        if (g_fileCalls->fstat(fd, &info) != 0)
            failure = errno;
        else if (S_ISDIR(info.st_mode))
            failure = EISDIR;
        else if (!S_ISREG(info.st_mode))
            failure = ENXIO;
        // Adopt owns fd from the call on, so a refused one is closed here and the caller must not
        // close it again.
        if (failure != 0)
            g_fileCalls->close(fd);
    }
    if (failure != 0) {
        if (error)
            *error = CFileException(CFileException::OsErrorToCause(failure), failure, m_strFileName);
        return FALSE;
    }
    // Overwrites the old handle without closing it, so the caller lets go of that first, as Open
    // does with Abort.
    m_hFile = fd;
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    // Values other than end and current count as begin.
    const int whence = from == end ? SEEK_END : from == current ? SEEK_CUR : SEEK_SET;
    // For a closed file the comma expression sets errno and yields -1, so both failures leave
    // through the one Throw below. Offset -10 from the end of a 100-byte file gives 90.
    const off_t position = m_hFile < 0 ? (errno = EBADF, -1) : g_fileCalls->lseek(m_hFile, offset, whence);
    if (position < 0)
        Throw(errno);
    return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetPosition() const
{
    const off_t position = m_hFile < 0 ? (errno = EBADF, -1) : g_fileCalls->lseek(m_hFile, 0, SEEK_CUR);
    if (position < 0)
        Throw(errno);
    return static_cast<ULONGLONG>(position);
}

ULONGLONG CFile::GetLength() const
{
    struct stat info {};
    // The test of the handle comes first and skips fstat, which leaves errno stale; hence EBADF is
    // named explicitly.
    if (m_hFile < 0 || g_fileCalls->fstat(m_hFile, &info) != 0)
        Throw(m_hFile < 0 ? EBADF : errno);
    return static_cast<ULONGLONG>(info.st_size);
}

UINT CFile::Read(void* buffer, UINT count)
{
    // Asking for nothing succeeds even on a closed file, unlike Write, which raises EBADF.
    if (count == 0)
        return 0;
    if (m_hFile < 0)
        Throw(EBADF);
    auto* bytes = static_cast<BYTE*>(buffer);
    UINT done = 0;
    // One read may bring less than asked: of 100 bytes, 60 may come first and the loop asks for
    // the other 40. If a later read fails, the exception hides how many arrived, though the
    // position has moved.
    while (done < count) {
        const ssize_t n = g_fileCalls->read(m_hFile, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Throw(errno);
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// When this raises midway, the bytes written so far stay in the file and the position stands after
// them.
void CFile::Write(const void* buffer, UINT count)
{
    if (m_hFile < 0)
        Throw(EBADF);
    const auto* bytes = static_cast<const BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        const ssize_t n = g_fileCalls->write(m_hFile, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Throw(errno);
        }
        // No progress and no error would repeat forever, so it is reported as a full disk.
        if (n == 0)
            Throw(ENOSPC);
        done += static_cast<UINT>(n);
    }
}

// Write hands its bytes straight to the system and the class keeps no buffer, so fsync is all
// there is to do.
void CFile::Flush()
{
    if (m_hFile < 0 || g_fileCalls->fsync(m_hFile) != 0)
        Throw(m_hFile < 0 ? EBADF : errno);
}

void CFile::Close()
{
    if (m_hFile < 0)
        return;
    const int fd = m_hFile;
    // Cleared before the close, so that a raise leaves the object closed and the destructor cannot
    // close a number that may by then belong to another file.
    m_hFile = -1;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (g_fileCalls->close(fd) != 0 && errno != EINTR)
        Throw(errno);
}

// Harmless on a closed file. The name stays, so GetFilePath still answers afterwards.
void CFile::Abort()
{
    if (m_hFile >= 0)
        g_fileCalls->close(m_hFile);
    m_hFile = -1;
}

// "/a/b.txt" gives "b.txt"; a path that ends in a slash gives an empty name.
CString CFile::GetFileName() const
{
    return CString(NameOfPath(m_strFileName.str()));
}
