#include "faulty_calls.h"

#include <array>
#include <cerrno>
#include <stdexcept>

namespace testutil {

namespace {

struct Plan {
    int calls = 0;
    int strikeAt = 0;     // 0: no single call of this kind is struck
    bool every = false;   // from strikeAt on, every call is struck
    int error = 0;        // 0: the struck call returns 0
    std::size_t limit = 0;
    std::uint64_t bytes = 0;
};

std::array<Plan, std::size_t(Sys::unlink) + 1> g_plans;
platform::FileCalls g_next;
bool g_installed = false;

Plan& PlanOf(Sys sys) { return g_plans[std::size_t(sys)]; }

// Counts the call; true when it is one to strike, with errno set for a failure.
bool Struck(Sys sys)
{
    Plan& plan = PlanOf(sys);
    ++plan.calls;
    if (plan.strikeAt == 0 || (plan.every ? plan.calls < plan.strikeAt : plan.calls != plan.strikeAt))
        return false;
    errno = plan.error;
    return true;
}

std::size_t Limited(Sys sys, std::size_t count)
{
    const std::size_t limit = PlanOf(sys).limit;
    return limit != 0 && limit < count ? limit : count;
}

ssize_t Moved(Sys sys, ssize_t n)
{
    if (n > 0)
        PlanOf(sys).bytes += std::uint64_t(n);
    return n;
}

int Open(const char* path, int flags, mode_t mode) { return Struck(Sys::open) ? -1 : g_next.open(path, flags, mode); }

int Close(int fd)
{
    if (!Struck(Sys::close))
        return g_next.close(fd);
    const int error = errno;
    g_next.close(fd);
    errno = error;
    return -1;
}

ssize_t Read(int fd, void* buffer, std::size_t count)
{
    if (Struck(Sys::read))
        return errno == 0 ? 0 : -1;
    return Moved(Sys::read, g_next.read(fd, buffer, Limited(Sys::read, count)));
}

ssize_t Write(int fd, const void* buffer, std::size_t count)
{
    if (Struck(Sys::write))
        return errno == 0 ? 0 : -1;
    return Moved(Sys::write, g_next.write(fd, buffer, Limited(Sys::write, count)));
}

off_t Lseek(int fd, off_t offset, int whence) { return Struck(Sys::lseek) ? -1 : g_next.lseek(fd, offset, whence); }
int Fstat(int fd, struct stat* info) { return Struck(Sys::fstat) ? -1 : g_next.fstat(fd, info); }
int Fsync(int fd) { return Struck(Sys::fsync) ? -1 : g_next.fsync(fd); }
int Rename(const char* from, const char* to) { return Struck(Sys::rename) ? -1 : g_next.rename(from, to); }
int Unlink(const char* path) { return Struck(Sys::unlink) ? -1 : g_next.unlink(path); }

const platform::FileCalls g_faulty{&Open, &Close, &Read, &Write, &Lseek, &Fstat, &Fsync, &Rename, &Unlink};

}  // namespace

FaultyCalls::FaultyCalls()
{
    if (g_installed)
        throw std::logic_error("only one FaultyCalls at a time");
    g_installed = true;
    g_plans = {};
    g_next = platform::RealFileCalls();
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
    plan.strikeAt = plan.calls + nth;
    plan.every = false;
    plan.error = error;
}

void FaultyCalls::FailFrom(Sys sys, int nth, int error)
{
    Fail(sys, nth, error);
    PlanOf(sys).every = true;
}

void FaultyCalls::ReturnZero(Sys sys, int nth) { Fail(sys, nth, 0); }

void FaultyCalls::Limit(Sys sys, std::size_t limit) { PlanOf(sys).limit = limit; }

int FaultyCalls::Calls(Sys sys) const { return PlanOf(sys).calls; }

std::uint64_t FaultyCalls::Bytes(Sys sys) const { return PlanOf(sys).bytes; }

platform::FileCalls& FaultyCalls::PassTo() { return g_next; }

}  // namespace testutil
