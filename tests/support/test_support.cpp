// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "test_support.h"

#include "ipl_cases.h"
#include "pending_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

namespace {

// Gives tests their scratch folders and files, child processes, processor limits and changes of
// user. TempDir creates a folder and clears it through RemoveTree when it goes, and SmallTmpfs
// mounts on a folder of that kind. The file helpers make system calls directly and report failure
// through Refused, which throws with the text of errno. RunInChild keeps a crash, a hang or a
// lasting change such as LeaveRoot away from the test process, while ScopedNobody changes the user
// only until it is destroyed.
[[noreturn]] void Refused(const char* what, const std::string& path)
{
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

TempDir::TempDir()
{
    // mkdtemp needs the six X at the end and replaces them in this very string, which then holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-test-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700. 0755 lets other users in, such as the one
    // ScopedNobody switches to.
    if (!::mkdtemp(pattern.data()) || ::chmod(pattern.c_str(), 0755) != 0)
        Refused("mkdtemp", pattern);
    m_path = pattern;
}

namespace {

// Removes folder and everything below it with one descriptor at a time,
// however deep it goes and however long its paths grow.
void RemoveTree(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<std::string> down;  // the names on the way from folder to fd
    // Each pass lists the folder at fd and deletes files until it meets a subfolder, then steps
    // into it. When none is left it steps up, removes the folder it came from and lists the parent
    // afresh. For a/b it enters a, then b, removes b from a, and a from the top.
    while (fd >= 0) {
        std::string below;
        // closedir closes the descriptor it was given, so the listing gets a duplicate and fd
        // stays usable. The two share one read position, hence the rewind.
        if (DIR* listing = ::fdopendir(::dup(fd))) {
            ::rewinddir(listing);
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat info {};
                // A link to a folder does not count as a folder here: it is unlinked and its
                // target left alone.
                if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
                    [[maybe_unused]] const int opened = ::fchmodat(fd, name.c_str(), 0700, 0);  // a test may have closed it
                    below = name;
                    break;
                }
                ::unlinkat(fd, name.c_str(), 0);
            }
            ::closedir(listing);
        }
        if (!below.empty()) {
            const int next = ::openat(fd, below.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0) {
                ::close(fd);
                fd = next;
                down.push_back(below);
                continue;
            }
        }
        if (down.empty())
            break;
        // Going up through .. needs neither a long path nor a descriptor held for each level.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        // An empty folder can only be removed by name from its parent, and the last entry of down
        // is that name.
        if (fd >= 0)
            ::unlinkat(fd, down.back().c_str(), AT_REMOVEDIR);
        down.pop_back();
    }
    if (fd >= 0)
        ::close(fd);
    ::rmdir(folder.c_str());
}

}  // namespace

TempDir::~TempDir() { RemoveTree(m_path); }

std::string TempDir::Write(std::string_view name, std::span<const BYTE> bytes) const
{
    const std::string path = *this / name;
    WriteBytes(path, bytes);
    return path;
}

std::string TempDir::Folder(std::string_view name) const
{
    const std::string path = *this / name;
    std::filesystem::create_directories(path);
    return path;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The system lists names in no fixed order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> EntriesBelow(const std::string& folder)
{
    std::vector<std::string> entries;
    // A folder that does not exist gives an empty list, where the iterator would throw.
    if (!std::filesystem::exists(folder))
        return entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(entry.path().lexically_relative(folder).string());  // a link as itself
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A failed mount does not throw: m_bMounted is not set and m_reason tells why.
SmallTmpfs::SmallTmpfs(std::size_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_bMounted = true;
    else
        m_reason = std::string("cannot mount a tmpfs (root only): ") + std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs()
{
    // Runs before the members are destroyed, so the mount is gone by the time m_dir is. MNT_DETACH
    // takes it away even while files on it are open.
    if (m_bMounted)
        ::umount2(m_dir.Path().c_str(), MNT_DETACH);
}

std::string WriteSparseImage(const std::string& path, char digit, std::uint64_t size)
{
    WriteBytes(path, cases::Header(digit));
    // Growing the file leaves a hole after the header, so a huge image takes hardly any disk
    // space. A size below the header's length cuts the header.
    std::filesystem::resize_file(path, size);
    return path;
}

std::vector<std::string> TemporaryNamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(folder))
        if (platform::IsTemporaryName(name))
            names.push_back(name);
    return names;
}

void WriteBytes(const std::string& path, std::span<const BYTE> bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Refused("open", path);
    // A single write with no retry: a short count, as on a full disk, is a failure too.
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (!whole)
        Refused("write", path);
}

void WriteSparse(const std::string& path, std::span<const BYTE> bytes)
{
    constexpr std::size_t BLOCK = 4096;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Refused("open", path);
    bool whole = true;
    for (std::size_t at = 0; at < bytes.size() && whole; at += BLOCK) {
        const std::span<const BYTE> block = bytes.subspan(at, std::min(BLOCK, bytes.size() - at));
        // An all-zero block is not written and so becomes a hole, which reads back as zeros.
        // O_TRUNC has removed older data that could show there.
        if (std::all_of(block.begin(), block.end(), [](BYTE b) { return b == 0; }))
            continue;
        whole = ::pwrite(fd, block.data(), block.size(), off_t(at)) == ssize_t(block.size());
    }
    // Sets the length when the file ends in a hole. If the last 1808 of 10000 bytes are zeros, the
    // writes stop at 8192 at the latest, and this brings the file to 10000.
    whole = whole && ::ftruncate(fd, off_t(bytes.size())) == 0;
    ::close(fd);
    if (!whole)
        Refused("write", path);
}

std::vector<BYTE> ReadBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Refused("open", path);
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    ssize_t n;
    // Ends with 0 at the end of the file or -1 on an error; n is declared outside the loop so that
    // the check after it can tell them apart.
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    ::close(fd);
    if (n < 0)
        Refused("read", path);
    return bytes;
}

void PatchBytes(const std::string& path, std::size_t offset, std::span<const BYTE> bytes)
{
    // Neither creates nor truncates: the file must exist, and the bytes around the patch stay. A
    // patch past the end makes the file longer.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Refused("open", path);
    const bool whole = ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    ::close(fd);
    if (!whole)
        Refused("pwrite", path);
}

std::vector<BYTE> Pattern(std::size_t size)
{
    std::vector<BYTE> bytes(size);
    // i / 251 shifts the sequence so that it does not repeat every 256 bytes: byte 0 is 0, but
    // byte 256 is 1792 + 1, cut to 1. Data moved by a block of 256 therefore shows.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = BYTE(i * 7 + i / 251);
    return bytes;
}

std::vector<BYTE> Image(char digit, std::size_t size)
{
    std::vector<BYTE> image = Pattern(size);
    const std::vector<BYTE> header = cases::Header(digit);
    // An image shorter than the header gets only as much of it as fits.
    std::copy(header.begin(), header.begin() + std::ptrdiff_t(std::min(size, header.size())), image.begin());
    return image;
}

int OpenDescriptors()
{
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    // The iterator holds one descriptor of its own while it runs.
    return int(std::distance(begin(entries), end(entries))) - 1;
}

int RunInChild(const std::function<int()>& body, unsigned seconds)
{
    const pid_t child = ::fork();
    if (child < 0)
        Refused("fork", "");
    // The alarm's default action kills a child that runs too long. _exit leaves without the exit
    // handlers and without flushing the stream buffers copied from the parent, which would
    // otherwise be written twice.
    if (child == 0) {
        ::alarm(seconds);
        // Stays the result when body throws, as the exception is swallowed.
        int result = CHILD_FAILED;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    // A signal to the parent can interrupt the wait, which is then taken up again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? CHILD_HUNG : CHILD_FAILED;
    // Only the low 8 bits of a result survive the exit: a body that returns 256 is seen as 0.
    return WEXITSTATUS(status);
}

int ProcessorsToRunOn()
{
    cpu_set_t given;
    // 0 means that the set could not be read, for instance because the kernel's mask is larger
    // than cpu_set_t.
    return ::sched_getaffinity(0, sizeof given, &given) == 0 ? CPU_COUNT(&given) : 0;
}

bool PinToProcessors(int count)
{
    cpu_set_t given;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    if (::sched_getaffinity(0, sizeof given, &given) != 0)
        return false;
    // Takes the lowest processors already allowed: from {4, 5, 6} a count of 2 keeps {4, 5}. With
    // fewer than count to choose from, the function returns false before it changes anything.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < count; ++cpu)
        if (CPU_ISSET(cpu, &given))
            CPU_SET(cpu, &kept);
    return CPU_COUNT(&kept) == count && ::sched_setaffinity(0, sizeof kept, &kept) == 0;
}

bool LeaveRoot()
{
    // The user goes last, because changing the groups needs the rights it gives up. setuid called
    // by root replaces the real and saved ids as well, so there is no way back.
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0);
}

ScopedNobody::ScopedNobody()
{
    // Without root there is nothing to give up, which counts as success, and the destructor has
    // nothing to undo.
    if (::geteuid() != 0) {
        m_bOk = true;
        return;
    }
    // Only effective ids change, so the saved user id still allows the return to root. The group
    // goes first, while the process has the right to change it.
    if (::setegid(NOBODY) != 0)
        return;
    if (::seteuid(NOBODY) != 0) {
        // Puts the group back so that a failure leaves no half-made switch; m_bSwitched is not
        // set, and the destructor does nothing.
        [[maybe_unused]] const int restored = ::setegid(0);
        return;
    }
    m_bOk = m_bSwitched = true;
}

ScopedNobody::~ScopedNobody()
{
    if (!m_bSwitched)
        return;
    // The reverse of the constructor's order: root's rights must be back before the group is sure
    // to be accepted.
    [[maybe_unused]] const int user = ::seteuid(0);
    [[maybe_unused]] const int group = ::setegid(0);
}

}  // namespace testutil
