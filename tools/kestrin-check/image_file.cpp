// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "image_file.h"

#include "file_calls.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kcheck {

namespace {

// Opens the file a check reads, either by name in an open folder or by copying standard input into
// a file in memory, and hands the descriptor to Adopt in both cases. Two process-wide flags record
// whether standard input was claimed and whether it was closed at the start. Claiming is left to
// the caller: OpenStandardInput does not test it.
std::atomic<bool> g_bStandardInputClaimed{false};
bool g_bStandardInputClosed = false;  // set before any thread starts

// Writes all of count bytes to fd; false with errno set on failure.
bool WriteAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        // An interrupted write is tried again unless a stop was requested; then the caller gets
        // false with errno EINTR.
        if (written < 0 && errno == EINTR && platform::StopRequested() == 0)
            continue;
        if (written < 0)
            return false;
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

}  // namespace

bool LeadsToStandardInput(const std::string& path)
{
    // Descriptor 0 is /dev/null in this case, and that path would compare equal to it below.
    if (g_bStandardInputClosed)
        return false;
    struct stat named {};
    struct stat input {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(0, &input) == 0 && !S_ISREG(input.st_mode) &&
           named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

void NoteStandardInputClosed() { g_bStandardInputClosed = true; }

// exchange returns the old value in one atomic step, so of several threads exactly one gets true.
bool ClaimStandardInput() { return !g_bStandardInputClaimed.exchange(true); }

BOOL ImageFile::OpenIn(const platform::Folder& folder, const char* name, bool listedRegular, CFileException* error)
{
    Abort();
    m_strFileName = name;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOFOLLOW makes the open
    // fail if a link has taken the name since the listing.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (listedRegular ? O_NOFOLLOW : 0);
    return Adopt(platform::g_fileCalls->openat(folder.Handle(), name, flags, 0), listedRegular, error);
}

void ImageFile::OpenStandardInput(const char* name)
{
    Abort();
    m_strFileName = name;
    if (g_bStandardInputClosed)
        Throw(EBADF);
    const int memory = ::memfd_create("kestrin-check standard input", MFD_CLOEXEC);
    if (memory < 0)
        Throw(errno);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        // A stop signal ends the wait for more; another interruption does not.
        if (n < 0 && errno == EINTR && platform::StopRequested() == 0)
            continue;
        if (n == 0)
            break;
        if (n < 0 || !WriteAll(memory, buffer, std::size_t(n))) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(memory);
            Throw(error);
        }
    }
    // The writes left the offset at the end, where a read would find nothing.
    if (::lseek(memory, 0, SEEK_SET) != 0) {
        const int error = errno;
        ::close(memory);
        Throw(error);
    }
    CFileException error;
    if (!Adopt(memory, false, &error))  // closed by it
        Throw(error.m_lOsError);
}

}  // namespace kcheck
