/*
 * Swaps the platform's table of file calls for wrappers that count each kind of call, can cut
 * reads and writes short, and can make one chosen call fail. A wrapper counts itself first, then
 * either gives the planned result or goes on to the real call. The plans are shared by the whole
 * process, so one FaultyCalls may live at a time: building it clears them and installs the table,
 * destroying it puts the real calls back.
 */
#include "faulty_calls.h"

#include "file_calls.h"

#include <cerrno>
#include <stdexcept>

namespace testutil {

namespace {

struct Plan {
    int calls = 0;
    int strikeAt = 0;  // 0: no call of this kind is struck
    int error = 0;     // 0: the struck call returns 0
    std::size_t limit = 0;
};

std::array<Plan, std::size_t(Sys::unlink) + 1> g_plans;
bool g_installed = false;

Plan& PlanOf(Sys sys) { return g_plans[std::size_t(sys)]; }

// Counts the call; true when it is the one to strike, with errno set for a failure.
bool Struck(Sys sys)
{
    Plan& plan = PlanOf(sys);
    if (++plan.calls != plan.strikeAt)
        return false;
    errno = plan.error;
    return true;
}

std::size_t Limited(Sys sys, std::size_t count)
{
    const std::size_t limit = PlanOf(sys).limit;
    return limit != 0 && limit < count ? limit : count;
}

const platform::FileCalls& Real() { return platform::RealFileCalls(); }

int Open(const char* path, int flags, mode_t mode) { return Struck(Sys::open) ? -1 : Real().open(path, flags, mode); }

int Close(int fd)
{
    if (!Struck(Sys::close))
        return Real().close(fd);
    // The descriptor is really closed even though failure is reported, so none leaks; the real
    // close may change errno, so the planned error is put back.
    const int error = errno;
    Real().close(fd);
    errno = error;
    return -1;
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    if (Struck(Sys::read))
        return errno == 0 ? 0 : -1;
    return Real().read(fd, buffer, Limited(Sys::read, count));
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    if (Struck(Sys::write))
        return errno == 0 ? 0 : -1;
    return Real().write(fd, buffer, Limited(Sys::write, count));
}

off_t Lseek(int fd, off_t offset, int whence) { return Struck(Sys::lseek) ? -1 : Real().lseek(fd, offset, whence); }
int Fstat(int fd, struct stat* info) { return Struck(Sys::fstat) ? -1 : Real().fstat(fd, info); }
int Fsync(int fd) { return Struck(Sys::fsync) ? -1 : Real().fsync(fd); }
int Rename(const char* from, const char* to) { return Struck(Sys::rename) ? -1 : Real().rename(from, to); }
int Unlink(const char* path) { return Struck(Sys::unlink) ? -1 : Real().unlink(path); }

// Filled by position, so the order must match the members of FileCalls.
const platform::FileCalls g_faulty{&Open, &Close, &Read, &Write, &Lseek, &Fstat, &Fsync, &Rename, &Unlink};

}  // namespace

FaultyCalls::FaultyCalls()
{
    if (g_installed)
        throw std::logic_error("only one FaultyCalls at a time");
    g_installed = true;
    g_plans = {};
    platform::g_fileCalls = &g_faulty;
}

FaultyCalls::~FaultyCalls()
{
    platform::g_fileCalls = &platform::RealFileCalls();
    g_installed = false;
}

void FaultyCalls::Fail(Sys sys, int nth, int error)
{
    Plan& plan = PlanOf(sys);
    // Counted from the calls already made: after 3 reads, nth 1 strikes the fourth. A second Fail
    // for the same kind replaces the first.
    plan.strikeAt = plan.calls + nth;
    plan.error = error;
}

void FaultyCalls::ReturnZero(Sys sys, int nth) { Fail(sys, nth, 0); }

void FaultyCalls::Limit(Sys sys, std::size_t limit) { PlanOf(sys).limit = limit; }

int FaultyCalls::Calls(Sys sys) const { return PlanOf(sys).calls; }

}  // namespace testutil
