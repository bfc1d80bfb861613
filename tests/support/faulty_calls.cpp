// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "faulty_calls.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>

namespace testutil {

namespace {

// Counted from any thread: a copy may be compared on a thread of its own.
struct Plan {
    // Struck calls count as well as those passed on. Fail adds to this number to find the call it
    // is to strike.
    std::atomic<int> calls = 0;
    // An absolute position in calls, not a distance from now.
    int strikeAt = 0;     // 0: no single call of this kind is struck
    bool every = false;   // from strikeAt on, every call is struck
    int error = 0;        // 0: the struck call returns 0
    // 0: requests keep their full size.
    std::size_t limit = 0;
    std::atomic<std::uint64_t> bytes = 0;
};

// One plan for each kind of call, indexed by the value of Sys. The plans are global because the
// table holds plain function pointers, which carry no object to find them through.
std::array<Plan, std::size_t(Sys::count)> g_plans;
// A copy of the system's table, so that a test can replace its entries through PassTo() and leave
// the original alone.
platform::FileCalls g_next;
bool g_installed = false;

Plan& PlanOf(Sys sys) { return g_plans[std::size_t(sys)]; }

// Counts the call; true when it is one to strike, with errno set for a failure.
bool Struck(Sys sys)
{
    Plan& plan = PlanOf(sys);
    // The increment and the reading of its result are one atomic step, so two threads never get
    // the same number and a single strike hits just one of them.
    const int call = ++plan.calls;
    // With strikeAt 7, call 6 passes and call 7 is struck; call 8 passes again unless every is
    // set.
    if (plan.strikeAt == 0 || (plan.every ? call < plan.strikeAt : call != plan.strikeAt))
        return false;
    // An error of 0 clears errno, which is how StruckMove tells a planned return of 0 from a
    // failure.
    errno = plan.error;
    return true;
}

// Shortens the request rather than the result, so the call that follows really moves only that
// much: with a limit of 1000, a request for 4096 bytes goes on as 1000, and one for 500 stays as
// it is.
std::size_t Limited(Sys sys, std::size_t count)
{
    const std::size_t limit = PlanOf(sys).limit;
    return limit != 0 && limit < count ? limit : count;
}

// Only a positive n is added. A failure's -1 would become a huge number as an unsigned value.
ssize_t Moved(Sys sys, ssize_t n)
{
    if (n > 0)
        PlanOf(sys).bytes += std::uint64_t(n);
    return n;
}

// A struck call that moves bytes fails, or with no error moves nothing.
ssize_t StruckMove() { return errno == 0 ? 0 : -1; }

int Open(const char* path, int flags, mode_t mode) { return Struck(Sys::open) ? -1 : g_next.open(path, flags, mode); }
int OpenAt(int folder, const char* path, int flags, mode_t mode)
{
    return Struck(Sys::openat) ? -1 : g_next.openat(folder, path, flags, mode);
}

int Close(int fd)
{
    // Struck has set errno by the time the descriptor is released below. The real close may change
    // it, so the planned error is kept aside and put back.
    if (!Struck(Sys::close))
        return g_next.close(fd);
    const int error = errno;
    g_next.close(fd);
    errno = error;
    return -1;
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    // A struck call returns before Moved: it shows in Calls but not in Bytes, and the buffer stays
    // untouched.
    if (Struck(Sys::read))
        return StruckMove();
    return Moved(Sys::read, g_next.read(fd, buffer, Limited(Sys::read, count)));
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    if (Struck(Sys::write))
        return StruckMove();
    return Moved(Sys::write, g_next.write(fd, buffer, Limited(Sys::write, count)));
}

ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset)
{
    if (Struck(Sys::pread))
        return StruckMove();
    return Moved(Sys::pread, g_next.pread(fd, buffer, Limited(Sys::pread, count), offset));
}

ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset)
{
    if (Struck(Sys::pwrite))
        return StruckMove();
    return Moved(Sys::pwrite, g_next.pwrite(fd, buffer, Limited(Sys::pwrite, count), offset));
}

ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, std::size_t count, unsigned flags)
{
    if (Struck(Sys::copy_file_range))
        return StruckMove();
    return Moved(Sys::copy_file_range,
                 g_next.copy_file_range(from, fromOffset, to, toOffset, Limited(Sys::copy_file_range, count), flags));
}

off_t Lseek(int fd, off_t offset, int whence) { return Struck(Sys::lseek) ? -1 : g_next.lseek(fd, offset, whence); }
int Fstat(int fd, struct stat* info) { return Struck(Sys::fstat) ? -1 : g_next.fstat(fd, info); }
int Fstatat(int folder, const char* path, struct stat* info, int flags)
{
    return Struck(Sys::fstatat) ? -1 : g_next.fstatat(folder, path, info, flags);
}
int Faccessat(int folder, const char* path, int mode, int flags)
{
    return Struck(Sys::faccessat) ? -1 : g_next.faccessat(folder, path, mode, flags);
}
// Fails with a null pointer, as realpath does, where the calls around it return -1.
char* Realpath(const char* path, char* resolved) { return Struck(Sys::realpath) ? nullptr : g_next.realpath(path, resolved); }
int Fsync(int fd) { return Struck(Sys::fsync) ? -1 : g_next.fsync(fd); }
int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags)
{
    return Struck(Sys::sync_file_range) ? -1 : g_next.sync_file_range(fd, offset, count, flags);
}
int Ftruncate(int fd, off_t length) { return Struck(Sys::ftruncate) ? -1 : g_next.ftruncate(fd, length); }
int Fchmod(int fd, mode_t mode) { return Struck(Sys::fchmod) ? -1 : g_next.fchmod(fd, mode); }
int Fchown(int fd, uid_t owner, gid_t group) { return Struck(Sys::fchown) ? -1 : g_next.fchown(fd, owner, group); }
int Renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    return Struck(Sys::renameat2) ? -1 : g_next.renameat2(fromFolder, from, toFolder, to, flags);
}
int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    return Struck(Sys::linkat) ? -1 : g_next.linkat(fromFolder, from, toFolder, to, flags);
}
int Unlinkat(int folder, const char* path, int flags)
{
    return Struck(Sys::unlinkat) ? -1 : g_next.unlinkat(folder, path, flags);
}
int Mkdirat(int folder, const char* path, mode_t mode)
{
    return Struck(Sys::mkdirat) ? -1 : g_next.mkdirat(folder, path, mode);
}
int Ficlone(int to, int from) { return Struck(Sys::ficlone) ? -1 : g_next.ficlone(to, from); }
int Fallocate(int fd, int mode, off_t offset, off_t length)
{
    return Struck(Sys::fallocate) ? -1 : g_next.fallocate(fd, mode, offset, length);
}

// Filled by position, so the order must be that of the members of platform::FileCalls. Close and
// Fsync have the same signature, for one, and the compiler would accept them swapped.
const platform::FileCalls g_faulty{&Open,      &OpenAt,    &Close,     &Read,          &Write,     &Pread,
                                   &Pwrite,    &Lseek,     &Fstat,     &Fstatat,       &Faccessat, &Realpath,
                                   &Fsync,     &SyncFileRange, &Ftruncate, &Fchmod,    &Fchown,    &Renameat2,
                                   &Linkat,    &Unlinkat,  &Mkdirat,   &Ficlone,       &CopyFileRange,
                                   &Fallocate};

}  // namespace

FaultyCalls::FaultyCalls()
{
    // The plans and g_next are shared, so a second object would wipe the counts of the first. The
    // check comes before any change, and a constructor that throws runs no destructor, so the
    // first object stays installed.
    if (g_installed)
        throw std::logic_error("only one FaultyCalls at a time");
    g_installed = true;
    // Reset field by field, because the atomic members make a Plan impossible to assign.
    for (Plan& plan : g_plans) {
        plan.calls = 0;
        plan.strikeAt = 0;
        plan.every = false;
        plan.error = 0;
        plan.limit = 0;
        plan.bytes = 0;
    }
    // g_next must be filled before the table is switched, or a call arriving in between would have
    // nowhere to pass to.
    g_next = platform::RealFileCalls();
    platform::g_fileCalls = &g_faulty;
}

FaultyCalls::~FaultyCalls()
{
    // Plans and changes made through PassTo() are left as they are; the next constructor resets
    // them.
    platform::g_fileCalls = &platform::RealFileCalls();
    g_installed = false;
}

void FaultyCalls::Fail(Sys sys, int nth, int error)
{
    Plan& plan = PlanOf(sys);
    // nth counts from 1: after 5 calls, an nth of 1 strikes call 6. A kind of call has a single
    // plan, so this replaces an earlier Fail or FailFrom, while its limit stays.
    plan.strikeAt = plan.calls + nth;
    plan.every = false;
    plan.error = error;
}

void FaultyCalls::FailFrom(Sys sys, int nth, int error)
{
    Fail(sys, nth, error);
    // Has to come after Fail, which clears the flag.
    PlanOf(sys).every = true;
}

void FaultyCalls::ReturnZero(Sys sys, int nth) { Fail(sys, nth, 0); }

void FaultyCalls::Limit(Sys sys, std::size_t limit) { PlanOf(sys).limit = limit; }

int FaultyCalls::Calls(Sys sys) const { return PlanOf(sys).calls; }

std::uint64_t FaultyCalls::Bytes(Sys sys) const { return PlanOf(sys).bytes; }

platform::FileCalls& FaultyCalls::PassTo() { return g_next; }

void FaultyCalls::RefuseUnnamedFiles()
{
    // Static because only a lambda without captures converts to a function pointer. It keeps the
    // openat in force now, so one that a test has already put in PassTo() still sees the other
    // opens.
    static decltype(g_next.openat) s_open;
    s_open = g_next.openat;
    g_next.openat = [](int folder, const char* path, int flags, mode_t mode) {
        // O_TMPFILE contains the bit of O_DIRECTORY, so the whole mask is compared; testing for
        // any common bit would refuse ordinary opens of folders too. A refused call has already
        // been counted by OpenAt.
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return s_open(folder, path, flags, mode);
    };
}

}  // namespace testutil
