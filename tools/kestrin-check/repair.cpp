// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "repair.h"

#include "file_calls.h"
#include "outputs.h"
#include "safe_writer.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kcheck {

using platform::g_fileCalls;
using platform::WriteFault;
using platform::WriteFaultKind;

bool RepairBuffers::Reserve(std::size_t size)
{
    if (image_.size() >= size && copy_.size() >= size && transfer_.size() >= size)
        return true;
    return image_.Resize(size) && copy_.Resize(size) && transfer_.Resize(size);
}

namespace {

// At most this much per copy_file_range, so that a stop signal is seen soon.
constexpr off_t IN_KERNEL_STEP = off_t(64) << 20;
// Compared bytes are sent to the disk in steps of this size, while the rest is made.
constexpr off_t WRITE_OUT_STEP = off_t(64) << 20;

Result<> StoppedNow()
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

// Compares the copy with the image chunk by chunk once the copy is complete:
// every byte the same but the boot sector's 36, which must be the restored
// headers. The image is read after the last byte of the copy was made, so a
// change to a part copied before it shows, however it was written: through a
// shared mapping a writer changes no time of the file.
class Comparer {
public:
    Comparer(const RepairJob& job, int copy, off_t size, RepairBuffers& buffers, const std::string& shown)
        : job_(job), copy_(copy), size_(size), buffers_(buffers), shown_(shown)
    {
    }

    // Whether the whole copy is the repair of the image as it reads now.
    Result<> Compare(bool& same)
    {
        same = false;
        off_t written = 0;  // sent to the disk up to here
        for (off_t at = 0; at < size_; at += off_t(RepairBuffers::CHUNK)) {
            const std::size_t count = std::size_t(std::min(off_t(RepairBuffers::CHUNK), size_ - at));
            if (!CompareChunk(at, count))
                return failure_;
            if (auto stopped = StoppedNow(); !stopped)
                return stopped;
            // What is compared starts on its way to the disk; errors show in the flush.
            if (at + off_t(count) - written >= WRITE_OUT_STEP) {
                g_fileCalls->sync_file_range(copy_, written, at + off_t(count) - written, SYNC_FILE_RANGE_WRITE);
                written = at + off_t(count);
            }
        }
        struct stat copy {};
        if (g_fileCalls->fstat(copy_, &copy) != 0)
            return Failure{FailureKind::Write, errno, shown_};
        same = copy.st_size == size_;
        return {};
    }

private:
    // False when they differ or cannot be read; failure_ tells which.
    bool CompareChunk(off_t at, std::size_t count)
    {
        std::size_t fromImage = 0;
        std::size_t fromCopy = 0;
        if (const int error = ReadAt(job_.input, buffers_.Image(), count, at, fromImage); error != 0) {
            failure_ = Failure{FailureKind::Read, error};
            return false;
        }
        if (const int error = ReadAt(copy_, buffers_.Copy(), count, at, fromCopy); error != 0) {
            failure_ = Failure{FailureKind::Write, error, shown_};
            return false;
        }
        if (fromImage != count || fromCopy != count)
            return false;
        for (const RestoredAt& restored : job_.restored) {
            const off_t headerAt = off_t(restored.offset);
            const off_t first = std::max(at, headerAt);
            const off_t last = std::min(at + off_t(count), headerAt + HEADER_SIZE);
            if (first < last)
                std::memcpy(buffers_.Image() + (first - at), restored.header.data() + (first - headerAt),
                            std::size_t(last - first));
        }
        return std::memcmp(buffers_.Image(), buffers_.Copy(), count) == 0;
    }

    const RepairJob& job_;
    int copy_;
    off_t size_;
    RepairBuffers& buffers_;
    const std::string& shown_;
    Result<> failure_;
};

// Fills the copy with the image's bytes, the restored header first and every
// other byte after it.
class Copier {
public:
    Copier(const RepairJob& job, platform::SafeWriter& copy, RepairBuffers& buffers, const std::string& shown)
        : job_(job), copy_(copy), buffers_(buffers), shown_(shown)
    {
    }

    Result<> Copy(off_t size)
    {
        // A clone shares the image's blocks; only the header is written anew.
        if (g_fileCalls->ficlone(copy_.Handle(), job_.input) == 0)
            return WriteHeader();
        // Holes stay holes: the copy gets the image's length, then only the image's data.
        if (auto sized = copy_.Truncate(size); !sized)
            return WriteFailure(sized.Failure().error);
        if (auto failure = WriteHeader(); !failure)
            return failure;
        bool seekable = true;
        for (off_t at = 0; at < size;) {
            off_t data = at;
            off_t hole = size;
            if (seekable) {
                data = g_fileCalls->lseek(job_.input, at, SEEK_DATA);
                if (data < 0 && errno == ENXIO)
                    break;  // nothing but a hole to the end
                if (data < 0) {
                    seekable = false;  // a file system that cannot tell: all of it is data
                    data = at;
                } else if ((hole = g_fileCalls->lseek(job_.input, data, SEEK_HOLE)) < 0) {
                    hole = size;
                }
            }
            hole = std::min(hole, size);
            if (data >= hole)
                break;
            // Around the headers, which are in place already.
            off_t from = data;
            for (const RestoredAt& restored : job_.restored) {
                const off_t headerAt = off_t(restored.offset);
                if (auto failure = CopyRange(from, std::min(hole, std::max(from, headerAt))); !failure)
                    return failure;
                from = std::max(from, std::min(hole, headerAt + off_t(HEADER_SIZE)));
            }
            if (auto failure = CopyRange(from, hole); !failure)
                return failure;
            at = hole;
        }
        return {};
    }

private:
    Result<> WriteHeader()
    {
        for (const RestoredAt& restored : job_.restored)
            if (auto written = copy_.WriteAt(restored.header.data(), HEADER_SIZE, off_t(restored.offset)); !written)
                return WriteFailure(written.Failure().error);
        return {};
    }

    Failure WriteFailure(int error) const { return Failure{FailureKind::Write, error, shown_}; }

    Result<> CopyRange(off_t begin, off_t end)
    {
        off_t at = begin;
        while (inKernel_ && at < end) {
            off_t from = at;
            off_t to = at;
            const ssize_t n = g_fileCalls->copy_file_range(job_.input, &from, copy_.Handle(), &to,
                                                           std::size_t(std::min(IN_KERNEL_STEP, end - at)), 0);
            if (n > 0) {
                at += n;
                if (auto stopped = StoppedNow(); !stopped)
                    return stopped;
            } else if (n == 0) {
                inKernel_ = false;  // the image ended early, or the file system copies nothing so: chunks tell
            } else if (errno != EINTR) {
                if (!NoInKernelCopy(errno))
                    return WriteFailure(errno);
                inKernel_ = false;
            }
        }
        return CopyByChunks(at, end);
    }

    Result<> CopyByChunks(off_t begin, off_t end)
    {
        for (off_t at = begin; at < end;) {
            const std::size_t count = std::size_t(std::min(off_t(RepairBuffers::CHUNK), end - at));
            std::size_t got = 0;
            if (const int error = ReadAt(job_.input, buffers_.Transfer(), count, at, got); error != 0)
                return Failure{FailureKind::Read, error};
            if (got == 0)
                return {};  // the image ended early: the check for changes tells
            if (auto written = copy_.WriteAt(buffers_.Transfer(), got, at); !written)
                return WriteFailure(written.Failure().error);
            at += off_t(got);
            if (auto stopped = StoppedNow(); !stopped)
                return stopped;
        }
        return {};
    }

    const RepairJob& job_;
    platform::SafeWriter& copy_;
    RepairBuffers& buffers_;
    const std::string& shown_;
    bool inKernel_ = true;
};

// Whether what stands at the copy's name (a link followed: replaced, a link
// is still how the user reaches that file) is what a run never replaces: the
// image itself, another input, or a copy the run wrote.
std::optional<FailureKind> Kept(const struct stat& image, const Outputs& outputs, const struct stat& named)
{
    if (named.st_dev == image.st_dev && named.st_ino == image.st_ino)
        return FailureKind::OutputIsInput;
    if (outputs.IsInput(named))
        return FailureKind::OutputIsAnotherInput;
    if (outputs.IsWritten(named))
        return FailureKind::OutputTaken;
    return {};
}

Failure FailureOf(const WriteFault& fault, std::optional<FailureKind> kept, const Outputs::Place& place)
{
    switch (fault.kind) {
    case WriteFaultKind::Refused: return Failure{kept.value_or(FailureKind::OutputExists), 0, place.shown};
    case WriteFaultKind::Exists: return Failure{FailureKind::OutputExists, 0, place.shown};
    case WriteFaultKind::Owner: return Failure{FailureKind::Permissions, fault.error, place.shown};
    default: return Failure{FailureKind::Write, fault.error, place.shown};
    }
}

}  // namespace

Result<> MadeCopy::Make(const RepairJob& job, RepairBuffers& buffers)
{
    const off_t size = job.opened.st_size;
    if (job.restored.empty() || off_t(job.restored.back().offset) + HEADER_SIZE > size)
        return Failure{FailureKind::Read};
    const auto mayReplace = [this](const struct stat& named) { return !(kept_ = Kept(image_, outputs_, named)); };
    if (auto opened = writer_.Open(*place_.folder, place_.name, {.replace = job.replace, .syncFolder = false}, mayReplace);
        !opened)
        return FailureOf(opened.Failure(), kept_, place_);
    if (!buffers.Reserve(std::size_t(std::min(off_t(RepairBuffers::CHUNK), size))))
        return Failure{FailureKind::NoMemory};
    if (auto copied = Copier(job, writer_, buffers, place_.shown).Copy(size); !copied)
        return copied;
    // Its writing to disk starts now and goes on while it is compared; errors show in the flush.
    g_fileCalls->sync_file_range(writer_.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    bool same = false;
    if (auto compared = Comparer(job, writer_.Handle(), size, buffers, place_.shown).Compare(same); !compared)
        return compared;
    struct stat now {};
    if (g_fileCalls->fstat(job.input, &now) != 0)
        return Failure{FailureKind::Read, errno};
    if (!Unchanged(job.opened, now))
        return Failure{FailureKind::Changed};
    if (!same)
        return Failure{FailureKind::ReadBack};
    return {};
}

Result<> MadeCopy::Name()
{
    // A run whose report is lost names no copy: every copy named is one its report tells of.
    if (!outputs_.Naming())
        return Failure{FailureKind::Stopped, platform::StopRequested()};
    if (auto committed = writer_.Commit(); !committed)
        return FailureOf(committed.Failure(), kept_, place_);
    return {};
}

// Nothing is left of a copy that failed, and its name is free again.
Failure MadeCopy::Discard(Failure failure)
{
    writer_.Discard();
    if (!writer_.LeftBehind().empty()) {
        failure.leftBehind = JoinPath(FolderOfPath(place_.shown), writer_.LeftBehind());
        failure.leftError = writer_.LeftBehindError();
    }
    outputs_.Release(place_);
    return failure;
}

Result<std::unique_ptr<MadeCopy>> MakeCopy(const RepairJob& job, Outputs& outputs, RepairBuffers& buffers)
{
    outputs.AddInput(job.opened);
    Result<Outputs::Place> reserved = outputs.Reserve(job.relative);
    if (!reserved)
        return reserved.Failure();
    auto copy = std::make_unique<MadeCopy>(std::move(*reserved), job.opened, outputs);
    if (Result<> made = copy->Make(job, buffers); !made)
        return copy->Discard(std::move(made.Failure()));
    return copy;
}

void NameCopy(MadeCopy& copy, Report& report)
{
    if (Result<> named = copy.Name(); !named) {
        report.failure = copy.Discard(std::move(named.Failure()));
        return;
    }
    copy.outputs_.AddWritten(copy.writer_.Made());
    // One copy holds every disk restored.
    ForEachDisk(report, [&](Report& disk) {
        if (IsRepairable(disk))
            disk.output = copy.place_.shown;
    });
    report.unflushedFolder = copy.place_.folder;
    report.unflushedFolderShown = copy.place_.folderShown;
}

}  // namespace kcheck
