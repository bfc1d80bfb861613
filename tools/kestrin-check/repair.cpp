// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "repair.h"

#include "file_calls.h"
#include "outputs.h"
#include "pending_file.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kcheck {

using platform::g_fileCalls;

bool CRepairBuffers::Reserve(std::size_t size)
{
    if (m_image.size() >= size && m_copy.size() >= size && m_transfer.size() >= size)
        return true;
    return m_image.Resize(size) && m_copy.Resize(size) && m_transfer.Resize(size);
}

namespace {

// At most this much per copy_file_range, so that a stop signal is seen soon.
constexpr off_t IN_KERNEL_STEP = off_t(64) << 20;
// Compared bytes are sent to the disk in steps of this size, while the rest is made.
constexpr off_t WRITE_OUT_STEP = off_t(64) << 20;

// What went wrong on the way, if anything; a step returns it.
using Outcome = std::optional<Failure>;

Outcome StoppedNow()
{
    if (const int signal = platform::StopRequested(); signal != 0)
        return Failure{FailureKind::Stopped, signal};
    return {};
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the file is the one that was opened, unchanged since.
bool Unchanged(const struct stat& then, const struct stat& now)
{
    return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size &&
           SameTime(then.st_ctim, now.st_ctim) && SameTime(then.st_mtim, now.st_mtim);
}

// The file systems offer no copy inside the kernel between these files.
bool NoInKernelCopy(int error)
{
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

// Reads up to count bytes at offset; got is less only where the file ends.
int ReadAt(int fd, BYTE* bytes, std::size_t count, off_t offset, std::size_t& got)
{
    got = 0;
    while (got < count) {
        const ssize_t n = g_fileCalls->pread(fd, bytes + got, count - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return 0;
}

int WriteAt(int fd, const BYTE* bytes, std::size_t count, off_t offset)
{
    while (count > 0) {
        const ssize_t n = g_fileCalls->pwrite(fd, bytes, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        bytes += n;
        count -= std::size_t(n);
        offset += n;
    }
    return 0;
}

// Compares the copy with the image chunk by chunk once the copy is complete:
// every byte the same but the boot sector's 36, which must be the restored
// headers. The image is read after the last byte of the copy was made, so a
// change to a part copied before it shows, however it was written: through a
// shared mapping a writer changes no time of the file.
class CComparer {
public:
    CComparer(const RepairJob& job, int copy, off_t size, CRepairBuffers& buffers)
        : m_job(job), m_copy(copy), m_size(size), m_buffers(buffers)
    {
    }

    // Whether the whole copy is the repair of the image as it reads now.
    Outcome Compare(bool& same)
    {
        same = false;
        off_t written = 0;  // sent to the disk up to here
        for (off_t at = 0; at < m_size; at += off_t(CRepairBuffers::CHUNK)) {
            const std::size_t count = std::size_t(std::min(off_t(CRepairBuffers::CHUNK), m_size - at));
            if (!CompareChunk(at, count))
                return m_failure;
            if (Outcome stopped = StoppedNow())
                return stopped;
            // What is compared starts on its way to the disk; errors show in the flush.
            if (at + off_t(count) - written >= WRITE_OUT_STEP) {
                g_fileCalls->sync_file_range(m_copy, written, at + off_t(count) - written, SYNC_FILE_RANGE_WRITE);
                written = at + off_t(count);
            }
        }
        struct stat copy {};
        if (g_fileCalls->fstat(m_copy, &copy) != 0)
            return Failure{FailureKind::Write, errno, m_job.shown};
        same = copy.st_size == m_size;
        return {};
    }

private:
    // False when they differ or cannot be read; m_failure tells which.
    bool CompareChunk(off_t at, std::size_t count)
    {
        std::size_t fromImage = 0;
        std::size_t fromCopy = 0;
        if (const int error = ReadAt(m_job.input, m_buffers.Image(), count, at, fromImage); error != 0) {
            m_failure = Failure{FailureKind::Read, error};
            return false;
        }
        if (const int error = ReadAt(m_copy, m_buffers.Copy(), count, at, fromCopy); error != 0) {
            m_failure = Failure{FailureKind::Write, error, m_job.shown};
            return false;
        }
        if (fromImage != count || fromCopy != count)
            return false;
        for (const RestoredAt& restored : m_job.restored) {
            const off_t headerAt = off_t(restored.offset);
            const off_t first = std::max(at, headerAt);
            const off_t last = std::min(at + off_t(count), headerAt + HEADER_SIZE);
            if (first < last)
                std::memcpy(m_buffers.Image() + (first - at), restored.header.data() + (first - headerAt),
                            std::size_t(last - first));
        }
        return std::memcmp(m_buffers.Image(), m_buffers.Copy(), count) == 0;
    }

    const RepairJob& m_job;
    int m_copy;
    off_t m_size;
    CRepairBuffers& m_buffers;
    Outcome m_failure;
};

// Fills the copy with the image's bytes, the restored header first and every
// other byte after it.
class CCopier {
public:
    CCopier(const RepairJob& job, int copy, CRepairBuffers& buffers) : m_job(job), m_copy(copy), m_buffers(buffers) {}

    Outcome Copy(off_t size)
    {
        // A clone shares the image's blocks; only the header is written anew.
        if (g_fileCalls->ficlone(m_copy, m_job.input) == 0)
            return WriteHeader();
        // Holes stay holes: the copy gets the image's length, then only the image's data.
        if (g_fileCalls->ftruncate(m_copy, size) != 0)
            return WriteFailure(errno);
        if (Outcome failure = WriteHeader())
            return failure;
        bool seekable = true;
        for (off_t at = 0; at < size;) {
            off_t data = at;
            off_t hole = size;
            if (seekable) {
                data = g_fileCalls->lseek(m_job.input, at, SEEK_DATA);
                if (data < 0 && errno == ENXIO)
                    break;  // nothing but a hole to the end
                if (data < 0) {
                    seekable = false;  // a file system that cannot tell: all of it is data
                    data = at;
                } else if ((hole = g_fileCalls->lseek(m_job.input, data, SEEK_HOLE)) < 0) {
                    hole = size;
                }
            }
            hole = std::min(hole, size);
            if (data >= hole)
                break;
            // Around the headers, which are in place already.
            off_t from = data;
            for (const RestoredAt& restored : m_job.restored) {
                const off_t headerAt = off_t(restored.offset);
                if (Outcome failure = CopyRange(from, std::min(hole, std::max(from, headerAt))))
                    return failure;
                from = std::max(from, std::min(hole, headerAt + off_t(HEADER_SIZE)));
            }
            if (Outcome failure = CopyRange(from, hole))
                return failure;
            at = hole;
        }
        return {};
    }

private:
    Outcome WriteHeader()
    {
        for (const RestoredAt& restored : m_job.restored)
            if (const int error = WriteAt(m_copy, restored.header.data(), HEADER_SIZE, off_t(restored.offset)); error != 0)
                return WriteFailure(error);
        return {};
    }

    Failure WriteFailure(int error) const { return Failure{FailureKind::Write, error, m_job.shown}; }

    Outcome CopyRange(off_t begin, off_t end)
    {
        off_t at = begin;
        while (m_bInKernel && at < end) {
            off_t from = at;
            off_t to = at;
            const ssize_t n = g_fileCalls->copy_file_range(m_job.input, &from, m_copy, &to,
                                                           std::size_t(std::min(IN_KERNEL_STEP, end - at)), 0);
            if (n > 0) {
                at += n;
                if (Outcome stopped = StoppedNow())
                    return stopped;
            } else if (n == 0) {
                m_bInKernel = false;  // the image ended early, or the file system copies nothing so: chunks tell
            } else if (errno != EINTR) {
                if (!NoInKernelCopy(errno))
                    return WriteFailure(errno);
                m_bInKernel = false;
            }
        }
        return CopyByChunks(at, end);
    }

    Outcome CopyByChunks(off_t begin, off_t end)
    {
        for (off_t at = begin; at < end;) {
            const std::size_t count = std::size_t(std::min(off_t(CRepairBuffers::CHUNK), end - at));
            std::size_t got = 0;
            if (const int error = ReadAt(m_job.input, m_buffers.Transfer(), count, at, got); error != 0)
                return Failure{FailureKind::Read, error};
            if (got == 0)
                return {};  // the image ended early: the check for changes tells
            if (const int error = WriteAt(m_copy, m_buffers.Transfer(), got, at); error != 0)
                return WriteFailure(error);
            at += off_t(got);
            if (Outcome stopped = StoppedNow())
                return stopped;
        }
        return {};
    }

    const RepairJob& m_job;
    int m_copy;
    CRepairBuffers& m_buffers;
    bool m_bInKernel = true;
};

// Whether the name leads to what the run never replaces: an input of the run,
// or a copy it wrote. The file there, or the file a link there names (the link
// would be replaced, yet it is how the user reaches that file).
std::optional<FailureKind> KeptAt(const RepairJob& job, const struct stat& existing)
{
    const auto kept = [&](const struct stat& named) -> std::optional<FailureKind> {
        if (named.st_dev == job.opened.st_dev && named.st_ino == job.opened.st_ino)
            return FailureKind::OutputIsInput;
        if (job.outputs && job.outputs->IsInput(named))
            return FailureKind::OutputIsAnotherInput;
        if (job.outputs && job.outputs->IsWritten(named))
            return FailureKind::OutputTaken;
        return {};
    };
    struct stat named = existing;
    if (S_ISLNK(existing.st_mode) && job.folder->StatAt(job.name.c_str(), named, true) != 0)
        return {};
    return kept(named);
}

// What stands at the name: never an input, and without replace nothing at
// all. True when something stands there.
bool Refused(const RepairJob& job, Outcome& failure, struct stat& existing)
{
    const int found = job.folder->StatAt(job.name.c_str(), existing);
    if (found == ENOENT)
        return false;
    if (found != 0)
        failure = Failure{FailureKind::Write, found, job.shown};
    else if (const std::optional<FailureKind> kept = KeptAt(job, existing))
        failure = Failure{*kept, 0, job.shown};
    else if (!job.replace)
        failure = Failure{FailureKind::OutputExists, 0, job.shown};
    else if (S_ISDIR(existing.st_mode))
        failure = Failure{FailureKind::Write, EISDIR, job.shown};
    return true;
}

}  // namespace

Failure CMadeCopy::Discard(Failure reason)
{
    const std::string temp = m_file.TemporaryName();
    if (const int left = m_file.Discard(); left != 0) {
        reason.leftBehind = JoinPath(FolderOfPath(m_job.shown), temp);
        reason.leftError = left;
    }
    return reason;
}

std::optional<Failure> MakeCopy(const RepairJob& job, CRepairBuffers& buffers, std::unique_ptr<CMadeCopy>& made)
{
    made.reset();
    const off_t size = job.opened.st_size;
    if (job.restored.empty() || off_t(job.restored.back().offset) + HEADER_SIZE > size)
        return Failure{FailureKind::Read};
    Outcome failure;
    struct stat existing {};
    const bool exists = Refused(job, failure, existing);
    if (failure)
        return failure;
    if (!buffers.Reserve(std::size_t(std::min(off_t(CRepairBuffers::CHUNK), size))))
        return Failure{FailureKind::NoMemory};

    auto copy = std::make_unique<CMadeCopy>(job);
    CPendingFile& file = copy->m_file;
    if (const int error = file.Create(*job.folder, 0666); error != 0)
        return Failure{FailureKind::Write, error, job.shown};
    if (g_fileCalls->fstat(file.Handle(), &copy->m_made) != 0)
        return copy->Discard(Failure{FailureKind::Write, errno, job.shown});

    // A replaced file passes on its owner and mode; the owner first, since
    // changing it clears the set-user-ID and set-group-ID bits.
    if (exists && S_ISREG(existing.st_mode)) {
        const struct stat& mine = copy->m_made;
        if ((mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid) &&
            g_fileCalls->fchown(file.Handle(), existing.st_uid, existing.st_gid) != 0)
            return copy->Discard(Failure{FailureKind::Permissions, errno, job.shown});
        if (g_fileCalls->fchmod(file.Handle(), existing.st_mode & 07777) != 0)
            return copy->Discard(Failure{FailureKind::Permissions, errno, job.shown});
    }

    if (Outcome copied = CCopier(job, file.Handle(), buffers).Copy(size))
        return copy->Discard(*copied);
    // Its writing to disk starts now and goes on while it is compared; errors show in the flush.
    g_fileCalls->sync_file_range(file.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    bool same = false;
    if (Outcome compared = CComparer(job, file.Handle(), size, buffers).Compare(same))
        return copy->Discard(*compared);
    struct stat now {};
    if (g_fileCalls->fstat(job.input, &now) != 0)
        return copy->Discard(Failure{FailureKind::Read, errno});
    if (!Unchanged(job.opened, now))
        return copy->Discard(Failure{FailureKind::Changed});
    if (!same)
        return copy->Discard(Failure{FailureKind::ReadBack});
    copy->m_job.input = -1;  // no longer needed: the image may be closed
    made = std::move(copy);
    return {};
}

std::optional<Failure> CMadeCopy::Flush()
{
    if (m_bFlushed)
        return std::nullopt;
    if (g_fileCalls->fsync(m_file.Handle()) != 0)
        return Discard(Failure{FailureKind::Write, errno, m_job.shown});
    m_bFlushed = true;
    return std::nullopt;
}

RepairResult CMadeCopy::Complete()
{
    RepairResult result;
    if (std::optional<Failure> failure = Flush()) {
        result.failure = std::move(failure);
        return result;
    }
    // One more look at the name, just before the copy takes it.
    Outcome failure;
    struct stat existing {};
    if (Refused(m_job, failure, existing); failure) {
        result.failure = Discard(*failure);
        return result;
    }
    if (const int error = m_file.Publish(m_job.name.c_str(), m_job.replace); error != 0) {
        result.failure = Discard(error == EEXIST ? Failure{FailureKind::OutputExists, 0, m_job.shown}
                                                 : Failure{FailureKind::Write, error, m_job.shown});
        return result;
    }
    if (m_job.outputs)
        m_job.outputs->AddWritten(m_made);
    result.written = true;
    return result;
}

}  // namespace kcheck
