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
    if (m_image.size() >= size && m_copy.size() >= size)
        return true;
    return m_image.Resize(size) && m_copy.Resize(size);
}

namespace {

// At most this much per copy_file_range, so that a stop signal is seen soon.
constexpr off_t IN_KERNEL_STEP = off_t(64) << 20;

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

class CCopier {
public:
    CCopier(const RepairJob& job, int copy, CRepairBuffers& buffers) : m_job(job), m_copy(copy), m_buffers(buffers) {}

    // Fills the empty copy with the image's bytes.
    Outcome CopyContent(off_t size)
    {
        if (g_fileCalls->ficlone(m_copy, m_job.input) == 0)
            return {};
        // Holes stay holes: the copy gets the image's length, then only the image's data.
        if (g_fileCalls->ftruncate(m_copy, size) != 0)
            return WriteFailure(errno);
        bool seekable = true;
        for (off_t at = 0; at < size;) {
            off_t data = at;
            off_t hole = size;
            if (seekable) {
                data = g_fileCalls->lseek(m_job.input, at, SEEK_DATA);
                if (data < 0 && errno == ENXIO)
                    return {};  // nothing but a hole to the end
                if (data < 0) {
                    seekable = false;  // a file system that cannot tell: all of it is data
                    data = at;
                } else if ((hole = g_fileCalls->lseek(m_job.input, data, SEEK_HOLE)) < 0) {
                    hole = size;
                }
            }
            hole = std::min(hole, size);
            if (data >= hole)
                return {};
            if (Outcome failure = CopyRange(data, hole))
                return failure;
            at = hole;
        }
        return {};
    }

    Outcome WriteHeader()
    {
        const int error = WriteAt(m_copy, m_job.header.data(), HEADER_SIZE, off_t(m_job.headerOffset));
        return error == 0 ? Outcome{} : WriteFailure(error);
    }

    // Whether the copy holds the image's bytes with the restored header.
    Outcome Compare(off_t size, bool& same)
    {
        same = false;
        const off_t headerAt = off_t(m_job.headerOffset);
        for (off_t at = 0; at < size;) {
            const std::size_t count = std::size_t(std::min(off_t(CRepairBuffers::CHUNK), size - at));
            std::size_t fromImage = 0;
            std::size_t fromCopy = 0;
            if (const int error = ReadAt(m_job.input, m_buffers.Image(), count, at, fromImage); error != 0)
                return Failure{FailureKind::Read, error};
            if (const int error = ReadAt(m_copy, m_buffers.Copy(), count, at, fromCopy); error != 0)
                return WriteFailure(error);
            if (fromImage != count || fromCopy != count)
                return {};
            // The copy holds the restored header where the image's boot sector lies.
            const off_t first = std::max(at, headerAt);
            const off_t last = std::min(at + off_t(count), headerAt + HEADER_SIZE);
            if (first < last)
                std::memcpy(m_buffers.Image() + (first - at), m_job.header.data() + (first - headerAt),
                            std::size_t(last - first));
            if (std::memcmp(m_buffers.Image(), m_buffers.Copy(), count) != 0)
                return {};
            at += off_t(count);
            if (Outcome stopped = StoppedNow())
                return stopped;
        }
        struct stat copy {};
        if (g_fileCalls->fstat(m_copy, &copy) != 0)
            return WriteFailure(errno);
        same = copy.st_size == size;
        return {};
    }

    Failure WriteFailure(int error) const { return Failure{FailureKind::Write, error, m_job.shown}; }

private:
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
            if (const int error = ReadAt(m_job.input, m_buffers.Image(), count, at, got); error != 0)
                return Failure{FailureKind::Read, error};
            if (got == 0)
                return {};  // the image ended early: the check for changes tells
            if (const int error = WriteAt(m_copy, m_buffers.Image(), got, at); error != 0)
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

// Whether the name is an input of the run: the file there, or the file a link
// there names (the link would be replaced, yet it is how the user reaches that input).
std::optional<FailureKind> InputAt(const RepairJob& job, const struct stat& existing)
{
    struct stat named = existing;
    if (S_ISLNK(existing.st_mode) && job.folder->StatAt(job.name.c_str(), named, true) != 0)
        return {};
    if (named.st_dev == job.opened.st_dev && named.st_ino == job.opened.st_ino)
        return FailureKind::OutputIsInput;
    if (job.outputs && job.outputs->IsInput(named))
        return FailureKind::OutputIsAnotherInput;
    return {};
}

}  // namespace

RepairResult RepairCopy(const RepairJob& job, CRepairBuffers& buffers)
{
    RepairResult result;
    const off_t size = job.opened.st_size;
    const auto refuse = [&](Failure failure) {
        result.failure = std::move(failure);
        return result;
    };
    if (off_t(job.headerOffset) + HEADER_SIZE > size)
        return refuse(Failure{FailureKind::Read});

    // What stands at the name: never an input, and without replace nothing at all.
    const auto refused = [&](Outcome& failure, struct stat& existing) {
        const int found = job.folder->StatAt(job.name.c_str(), existing);
        if (found == ENOENT)
            return false;
        if (found != 0)
            failure = Failure{FailureKind::Write, found, job.shown};
        else if (const std::optional<FailureKind> input = InputAt(job, existing))
            failure = Failure{*input, 0, job.shown};
        else if (!job.replace)
            failure = Failure{FailureKind::OutputExists, 0, job.shown};
        else if (S_ISDIR(existing.st_mode))
            failure = Failure{FailureKind::Write, EISDIR, job.shown};
        return true;
    };
    Outcome failure;
    struct stat existing {};
    const bool exists = refused(failure, existing);
    if (failure)
        return refuse(*failure);
    if (!buffers.Reserve(std::size_t(std::min(off_t(CRepairBuffers::CHUNK), size))))
        return refuse(Failure{FailureKind::NoMemory});

    CPendingFile copy;
    if (const int error = copy.Create(*job.folder, 0666); error != 0)
        return refuse(Failure{FailureKind::Write, error, job.shown});
    const auto discard = [&](Failure reason) {
        const std::string temp = copy.TemporaryName();
        if (const int left = copy.Discard(); left != 0) {
            reason.leftBehind = JoinPath(FolderOfPath(job.shown), temp);
            reason.leftError = left;
        }
        return refuse(std::move(reason));
    };

    // A replaced file passes on its owner and mode; the owner first, since
    // changing it clears the set-user-ID and set-group-ID bits.
    if (exists && S_ISREG(existing.st_mode)) {
        struct stat made {};
        if (g_fileCalls->fstat(copy.Handle(), &made) != 0)
            return discard(Failure{FailureKind::Write, errno, job.shown});
        if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
            g_fileCalls->fchown(copy.Handle(), existing.st_uid, existing.st_gid) != 0)
            return discard(Failure{FailureKind::Permissions, errno, job.shown});
        if (g_fileCalls->fchmod(copy.Handle(), existing.st_mode & 07777) != 0)
            return discard(Failure{FailureKind::Permissions, errno, job.shown});
    }

    CCopier copier(job, copy.Handle(), buffers);
    if (Outcome copied = copier.CopyContent(size))
        return discard(*copied);
    if (Outcome header = copier.WriteHeader())
        return discard(*header);
    // Its writing to disk starts now and goes on while the copy is compared;
    // errors show in the flush.
    g_fileCalls->sync_file_range(copy.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    bool same = false;
    if (Outcome compared = copier.Compare(size, same))
        return discard(*compared);
    if (Outcome stopped = StoppedNow())
        return discard(*stopped);
    if (g_fileCalls->fsync(copy.Handle()) != 0)
        return discard(copier.WriteFailure(errno));
    struct stat now {};
    if (g_fileCalls->fstat(job.input, &now) != 0)
        return discard(Failure{FailureKind::Read, errno});
    if (!Unchanged(job.opened, now))
        return discard(Failure{FailureKind::Changed});
    if (!same)
        return discard(Failure{FailureKind::ReadBack});

    // The copy is complete: one more look at the name just before it is taken.
    if (refused(failure, existing); failure)
        return discard(*failure);
    if (const int error = copy.Publish(job.name.c_str(), job.replace); error != 0)
        return discard(error == EEXIST ? Failure{FailureKind::OutputExists, 0, job.shown} : copier.WriteFailure(error));
    result.written = true;
    return result;
}

}  // namespace kcheck
