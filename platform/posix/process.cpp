// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The text of a small file of the kernel's (/proc, /sys); empty when it cannot be read.
std::string SmallFileText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return text;
}

// The leading decimal number of text (after spaces), if it has one.
std::optional<long long> LeadingNumber(std::string_view text)
{
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return value;
}

// Processors granted by quota microseconds of every period: rounded up, since
// a share of one more keeps its worker busy part of the time. 0: no quota.
unsigned Granted(std::optional<long long> quota, std::optional<long long> period)
{
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return 0;
    return unsigned(std::min<long long>((*quota - 1) / *period + 1, UINT_MAX));
}

// A v2 group's cpu.max: "QUOTA PERIOD", or "max PERIOD" for none.
unsigned GrantedV2(const std::string& group)
{
    const std::string text = SmallFileText(group + "/cpu.max");
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return 0;
    return Granted(LeadingNumber(std::string_view(text).substr(0, space)),
                   LeadingNumber(std::string_view(text).substr(space + 1)));
}

// A v1 cpu group's quota, -1 for none, and its period.
unsigned GrantedV1(const std::string& group)
{
    return Granted(LeadingNumber(SmallFileText(group + "/cpu.cfs_quota_us")),
                   LeadingNumber(SmallFileText(group + "/cpu.cfs_period_us")));
}

// The tighter of two grants, 0 being none.
unsigned Tighter(unsigned a, unsigned b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// The tightest grant of the group at path in the hierarchy mounted at mount
// and of the groups above it: a parent's quota holds its children too. Inside
// a container the path may name groups above the container's own, which its
// mount shows as the root; those folders are missing and grant nothing.
template <class Grant>
unsigned TightestFromGroupUp(const std::string& mount, std::string_view path, Grant grant)
{
    if (path == "/")
        path = {};
    unsigned tightest = 0;
    for (;;) {
        tightest = Tighter(tightest, grant(mount + std::string(path)));
        if (path.empty())
            return tightest;
        path = path.substr(0, std::min(path.rfind('/'), path.size()));
    }
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

unsigned HoldClosedStandardDescriptors()
{
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        closed |= 1u << fd;
        // open takes the lowest free number, which is fd: those below are open.
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd)
            ::close(held);
    }
    return closed;
}

long DescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return LONG_MAX;
    return limit.rlim_cur > rlim_t(LONG_MAX) ? LONG_MAX : long(limit.rlim_cur);
}

unsigned QuotaProcessors(std::string_view membership, const std::string& root)
{
    unsigned tightest = 0;
    while (!membership.empty()) {
        const std::string_view line = membership.substr(0, membership.find('\n'));
        membership.remove_prefix(std::min(line.size() + 1, membership.size()));
        // hierarchy-ID:controller-list:cgroup-path
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty()) {
            tightest = Tighter(tightest, TightestFromGroupUp(root, path, GrantedV2));
            tightest = Tighter(tightest, TightestFromGroupUp(root + "/unified", path, GrantedV2));
            continue;
        }
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::string_view controller = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(controller.size() + 1, rest.size()));
            if (controller == "cpu")
                tightest = Tighter(tightest, TightestFromGroupUp(root + '/' + std::string(controllers), path, GrantedV1));
        }
    }
    return tightest;
}

bool OwnDescriptorTable()
{
#if defined(KESTRIN_SANITIZE_THREAD)
    // The thread sanitizer keeps one record for each descriptor number in the
    // process: two tables' descriptor 5 would look to it like one raced on.
    return false;
#else
    return ::unshare(CLONE_FILES) == 0;
#endif
}

std::uint64_t ThreadStorageReads()
{
    struct rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return std::uint64_t(usage.ru_inblock);
}

std::vector<unsigned> AllowedProcessors()
{
    // The kernel refuses a mask smaller than its own with EINVAL: grow until it fits.
    for (std::size_t processors = 1024; processors <= (std::size_t(1) << 22); processors *= 2) {
        std::vector<cpu_set_t> mask(CPU_ALLOC_SIZE(processors) / sizeof(cpu_set_t) + 1);
        const std::size_t size = mask.size() * sizeof(cpu_set_t);
        if (::sched_getaffinity(0, size, mask.data()) == 0) {
            std::vector<unsigned> allowed(std::size_t(CPU_COUNT_S(size, mask.data())));
            for (unsigned cpu = 0, found = 0; found < allowed.size(); ++cpu)
                if (CPU_ISSET_S(cpu, size, mask.data()))
                    allowed[found++] = cpu;
            return allowed;
        }
        if (errno != EINVAL)
            return {};
    }
    return {};
}

bool KeepThreadToProcessor(std::thread& thread, unsigned processor)
{
    std::vector<cpu_set_t> mask(CPU_ALLOC_SIZE(processor + 1) / sizeof(cpu_set_t) + 1);
    const std::size_t size = mask.size() * sizeof(cpu_set_t);
    CPU_SET_S(processor, size, mask.data());
    return ::pthread_setaffinity_np(thread.native_handle(), size, mask.data()) == 0;
}

unsigned UsableProcessors()
{
    unsigned processors = unsigned(AllowedProcessors().size());
    if (processors == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        processors = online > 0 ? unsigned(std::min<long>(online, UINT_MAX)) : 1;
    }
    const unsigned granted = QuotaProcessors(SmallFileText("/proc/self/cgroup"), "/sys/fs/cgroup");
    return std::max(1u, Tighter(processors, granted));
}

}  // namespace platform
