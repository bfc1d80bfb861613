#include "atomic_file.h"

#include "file_calls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

using platform::g_fileCalls;

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr std::string_view TEMP_PREFIX = "/.kestrin-save-";
constexpr std::size_t TEMP_NAME_ROOM = TEMP_PREFIX.size() + 8;  // the prefix and up to eight digits

// A name in the target's folder that no other file has. It does not grow
// with the target's name, which may already be as long as a name can be.
// When the folder's path leaves no room for it, the folder is reached through
// a descriptor held in folderFd, which must stay open while the name is used.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tempPath, int& folderFd)
{
    std::string folder = FolderOf(target);
    if (folder.size() + TEMP_NAME_ROOM >= PATH_MAX) {
        folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return -1;
        folder = "/proc/self/fd/" + std::to_string(folderFd);
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + std::string(TEMP_PREFIX) + std::to_string(random() % 100000000);
        const int fd = g_fileCalls->open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    g_fileCalls->fsync(fd);
    ::close(fd);
}

}  // namespace

CAtomicFile::~CAtomicFile() { Abort(); }

BOOL CAtomicFile::Open(LPCTSTR target, UINT openFlags, CFileException* error)
{
    Abort();
    m_strFileName = target;
    int failure = 0;
    std::string resolved = target;
    struct stat existing {};
    const bool exists = ::stat(target, &existing) == 0;
    if ((openFlags & 0x3) == modeRead) {
        failure = EINVAL;
    } else if (exists) {
        // Replace what a link points at, not the link itself.
        if (char* real = ::realpath(target, nullptr)) {
            resolved = real;
            std::free(real);
        }
        if (!S_ISREG(existing.st_mode))
            failure = S_ISDIR(existing.st_mode) ? EISDIR : ENXIO;
        else if ((existing.st_mode & 0222) == 0 || ::access(resolved.c_str(), W_OK) != 0)
            failure = EACCES;  // read-only, also for a user whom the permissions would not stop
    } else if (errno != ENOENT) {
        failure = errno;
    }

    std::string temp;
    int fd = -1;
    if (failure == 0) {
        fd = CreateTemporary(resolved, 0666, temp, m_hFolder);
        if (fd < 0)
            failure = errno;
    }
    if (failure != 0) {
        CloseFolder();
        if (error)
            *error = CFileException(CFileException::OsErrorToCause(failure), failure, m_strFileName);
        return FALSE;
    }
    if (exists) {
        ::fchmod(fd, existing.st_mode & 07777);
        [[maybe_unused]] const int owner = ::fchown(fd, existing.st_uid, existing.st_gid);
    }
    m_hFile = fd;
    m_strTarget = CString(resolved);
    m_strTemp = CString(temp);
    return TRUE;
}

void CAtomicFile::StartFlush()
{
    // Errors show in the flush of Commit.
    if (m_hFile >= 0)
        ::sync_file_range(m_hFile, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void CAtomicFile::Commit(bool syncFolder)
{
    Flush();
    Close();
    if (g_fileCalls->rename(m_strTemp, m_strTarget) != 0)
        Throw(errno);
    m_strTemp = CString();
    CloseFolder();
    if (syncFolder)
        SyncFolder(m_strTarget);
}

void CAtomicFile::SyncFolder(const CString& target) { SyncFolderOf(target.str()); }

void CAtomicFile::Abort()
{
    CFile::Abort();
    if (!m_strTemp.IsEmpty())
        g_fileCalls->unlink(m_strTemp);
    m_strTemp = CString();
    CloseFolder();
}

void CAtomicFile::CloseFolder()
{
    if (m_hFolder >= 0)
        ::close(m_hFolder);
    m_hFolder = -1;
}
