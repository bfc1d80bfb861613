// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The real program under attacks from its surroundings: folders that fold
// case or lead back above themselves (a FUSE mount of the test's own), no
// threads to be had, a report whose reader goes away or never reads, one stop
// signal while it waits, paths beyond PATH_MAX. Under every one, each line
// "written" names a copy that exists and is its input repaired, no temporary
// file stays, and the exit status tells every failure.
#include "support.h"

#include "folder.h"
#include "pending_file.h"

#include <climits>
#include <map>
#include <optional>
#include <regex>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace checktest {
namespace {

using namespace std::chrono_literals;

// A FUSE mount of backing at a folder of its own while it lives.
class FoldingMount {
public:
    // Forks a child that becomes the mount program, then polls until the mount shows. Nothing is
    // thrown when that fails: m_reason is set, and the caller has to look at Reason() before using
    // the path.
    FoldingMount(const std::string& backing, const std::vector<std::string>& options)
    {
#ifdef FOLDING_FS
        // The device number of the plain folder. A mounted file system has another st_dev, and
        // that difference is how the loop below knows that the mount is in place.
        struct stat above {};
        ::stat(m_at.Path().c_str(), &above);
        m_pid = ::fork();
        if (m_pid == 0) {
            std::vector<char*> argv{const_cast<char*>(FOLDING_FS), const_cast<char*>(backing.c_str()),
                                    const_cast<char*>(m_at.Path().c_str())};
            for (const std::string& option : options)
                argv.push_back(const_cast<char*>(option.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(FOLDING_FS, argv.data());
            ::_exit(127);
        }
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            struct stat now {};
            if (::stat(m_at.Path().c_str(), &now) == 0 && now.st_dev != above.st_dev)
                return;
            // The mount program ended without a mount showing. waitpid has reaped it, so m_pid
            // goes back to -1 and the destructor won't signal a process id that may belong to
            // another process by then.
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Reached after an early end of the child and after ten seconds without a mount. In the
        // second case m_pid is still set, so the destructor still unmounts and ends the child.
        m_reason = "the FUSE file system could not be mounted (needs /dev/fuse and the right to mount)";
#else
        (void)backing;
        (void)options;
        m_reason = "built without libfuse3";
#endif
    }
    // This body runs before m_at is destroyed, so the mount is detached before the folder under it
    // goes. The lazy detach works even while something still has a file open there.
    ~FoldingMount()
    {
        if (m_pid <= 0)
            return;
        ::umount2(m_at.Path().c_str(), MNT_DETACH);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    // A copy would unmount and kill the same child a second time. Declaring this also leaves the
    // class without a move, which is why Scene builds it in place with emplace.
    FoldingMount(const FoldingMount&) = delete;
    FoldingMount& operator=(const FoldingMount&) = delete;

    const std::string& Reason() const { return m_reason; }  // empty once mounted
    std::string operator/(std::string_view name) const { return m_at / name; }
    const std::string& Path() const { return m_at.Path(); }

private:
    TempDir m_at;
    pid_t m_pid = -1;
    std::string m_reason;
};

// Writes bytes at a path of any length, making the folders on the way.
void WriteLong(const std::string& path, std::span<const BYTE> bytes)
{
    // Walks down from the root with one openat per folder, so no call is handed the whole path,
    // which may be longer than PATH_MAX.
    int at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Skips the leading slash, so the path must be absolute. For "/a/b.xdf" the loop finds the
    // slash at 2, enters "a" and goes on at 3; "b.xdf" is left as the file's name.
    std::size_t begin = 1;
    for (std::size_t slash; (slash = path.find('/', begin)) != std::string::npos; begin = slash + 1) {
        const std::string name = path.substr(begin, slash - begin);
        ::mkdirat(at, name.c_str(), 0755);
        // The result of mkdirat is not looked at because the folder may already exist from an
        // earlier call; whether it can be opened is what decides.
        const int below = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        // The parent is closed already, so at either takes over the new folder or is negative, and
        // the throw leaves no folder open.
        if ((at = below) < 0)
            throw std::runtime_error("cannot make the folders of a long path");
    }
    const int fd = ::openat(at, path.substr(begin).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(at);
    // The bytes must go out in a single write; a short one counts as a failure, so no test runs on
    // a truncated input.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        throw std::runtime_error("cannot write a file at a long path");
    ::close(fd);
}

// The bytes at a path of any length; empty when it cannot be read.
std::vector<BYTE> ReadLong(const std::string& path)
{
    platform::Folder folder;
    // An unreadable copy comes back as no bytes. The caller compares with a repaired image, which
    // is never empty there, so a missing copy shows up as a mismatch.
    if (!folder.OpenLong(FolderOfPath(path)))
        return {};
    const int fd = ::openat(folder.Handle(), NameOfPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<BYTE> bytes;
    BYTE buffer[65536];
    // A failed open skips the loop and returns the empty vector. A read error ends it with the
    // bytes read so far.
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// Waits until the process sleeps in a call that waits (not starting up, not working).
void WaitUntilAsleep(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Counts samples in a row, not in total: twenty of them 5 ms apart mean about 100 ms of
    // unbroken sleep, so a short pause during start-up is not mistaken for the final wait. After
    // ten seconds the function returns anyway, without reporting it.
    int asleep = 0;
    while (asleep < 20 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The program's name stands in parentheses and may itself hold spaces or a ")", so the
        // last one is searched for. The state letter follows after one space: in "42 (x) S 1" the
        // ")" is at 5 and the "S" at 7.
        const auto close = text.rfind(')');
        // Another state, or a stat file that could not be read, starts the count again from zero.
        asleep = close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'S' ? asleep + 1 : 0;
        std::this_thread::sleep_for(5ms);
    }
}

// Whether the process ended within the time; killed and waited for otherwise.
Outcome EndsWithin(const Running& running, std::chrono::seconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    int status = 0;
    bool ended = false;
    // WNOHANG keeps the wait from blocking, so the deadline is looked at between polls. Once the
    // process is reaped here it must not be waited for again, hence the flag.
    while (!(ended = ::waitpid(running.pid, &status, WNOHANG) == running.pid) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (!ended) {
        ::kill(running.pid, SIGKILL);
        ::waitpid(running.pid, &status, 0);
    }
    // Not an ASSERT, because the output of a process that had to be killed is still collected
    // below and helps to explain the failure.
    EXPECT_TRUE(ended) << "kestrin-check did not end within " << time.count() << " s of the signal";
    Outcome outcome;
    // The pipes are emptied only now, after the end. Reading earlier would make room in a full
    // pipe and free the very write that the test wants to see interrupted. Non-blocking reads
    // return even if another process still holds the writing end.
    for (const auto& [fd, sink] : {std::pair{running.out, &outcome.out}, std::pair{running.err, &outcome.err}}) {
        char buffer[65536];
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            sink->append(buffer, std::size_t(n));
        ::close(fd);
    }
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Follows the shell's convention: a death by SIGTERM gives 128 + 15 = 143. A program that
    // catches the signal and exits with 143 gives the same code, and only the signal field tells
    // the two apart.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

// What one attack works on, built afresh for each. Members are destroyed in reverse order, so the
// mount goes before the folders in and out that may be behind it.
struct Scene {
    TempDir in;
    TempDir out;
    std::optional<FoldingMount> mount;
    std::string outPath;                                // where the copies go: out, or a mount of it
    // The key is the input's path exactly as the report prints it in its first field; the test
    // looks copies up by that text.
    std::map<std::string, std::vector<BYTE>> repaired;  // each input's copy as it must be

    // Writes the input and notes the copy expected of it. The case must hold at least a whole
    // header, since Repaired copies one over the start without checking the length; "empty" or
    // "one_byte" would be overrun.
    std::string Image(const std::string& path, const cases::IplCase& c)
    {
        WriteBytes(path, c.bytes);
        repaired[path] = cases::Repaired(c.bytes, c.verdict);
        return path;
    }
    // The output folder as a FUSE mount of out; false (with the reason) when it cannot be had.
    bool MountOut(const std::vector<std::string>& options, std::string& reason)
    {
        mount.emplace(out.Path(), options);
        reason = mount->Reason();
        // From here on copies go through the mount, while out still shows the same files from
        // behind it. Arguments that were built from outPath before this call hold the old folder.
        outPath = mount->Path();
        return reason.empty();
    }
};

// One row of the table: arrange runs in the test before the program starts, child between fork and
// exec, run while the program lives, and expect on its outcome, after the exit status was compared
// with code.
struct Attack {
    const char* name;
    // Lays out the inputs and gives the arguments; a skip reason instead where the system cannot make the attack.
    std::function<std::vector<std::string>(Scene&, std::string& skip)> arrange;
    std::function<void()> child;  // in the child before the program starts
    std::function<Outcome(const Running&, Scene&)> run;
    int code;  // the exit status
    std::function<void(const Outcome&, Scene&)> expect;
};

// The run of attacks that need nothing done while the program works.
Outcome ToTheEnd(const Running& running, Scene&) { return FinishProgram(running, 30s); }

// Root is given up first because the kernel does not hold a privileged user to RLIMIT_NPROC. The
// limit counts threads as well as processes of the user, so with 1 the program itself uses it up.
void GiveUpRootAndLimitProcesses(rlim_t processes)
{
    // This status comes back as the program's own and makes the test skip the attack instead of
    // failing it.
    if (!testutil::LeaveRoot())
        ::_exit(testutil::CHILD_NOT_NOBODY);
    const rlimit limit{processes, processes};
    ::setrlimit(RLIMIT_NPROC, &limit);
    // The leak sanitizer looks for leaks from a thread of its own, which the limit refuses too.
    const char* given = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", ((given ? std::string(given) + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
}

std::vector<std::string> TwelveImages(Scene& scene, std::string&)
{
    fs::permissions(scene.out.Path(), fs::perms::all);  // for nobody
    // Other attacks cut options out of this list by position: 0 and 1 are the worker count, 2 and
    // 3 the output folder. Keep that order, or change those erase calls with it.
    std::vector<std::string> args{"-j", "8", "-o", scene.outPath};
    for (int i = 0; i < 12; ++i)
        args.push_back(scene.Image(scene.in / ("image" + std::to_string(i) + ".xdf"), Case(i % 2 ? "v1_with_image" : "v2_intact")));
    return args;
}

const std::vector<Attack>& Attacks()
{
    static const std::vector<Attack> attacks{
        {"two names of one file in a folder that folds case, with --force",
         [](Scene& scene, std::string& skip) -> std::vector<std::string> {
             // The mount must come first, since it sets the outPath used in the arguments below.
             if (!scene.MountOut({"--fold-case"}, skip))
                 return {};
             // The two inputs lie in different folders, but their copies would be one file in the
             // folding folder. Even with --force the second must be refused, or it would replace a
             // copy just reported as written.
             return {"-o", scene.outPath, "--force", scene.Image(scene.in / "x/GAME.XDF", Case("v1_with_image")),
                     scene.Image(scene.in / "y/game.xdf", Case("v2_with_image"))};
         },
         {}, ToTheEnd, 4,
         [](const Outcome& run, Scene& scene) {
             const std::vector<std::string> lines = Lines(run.out);
             ASSERT_EQ(lines.size(), 2u) << run.out;
             EXPECT_EQ(Fields(lines[0]).back(), "written " + scene.outPath + "/GAME.XDF");
             EXPECT_EQ(Fields(lines[1]).back(),
                       "error: output " + scene.outPath + "/game.xdf was already written from another path");
             // Looked up in the folder behind the mount, where names are not folded, so a second
             // file would show.
             EXPECT_EQ(EntriesBelow(scene.out.Path()), std::vector<std::string>{"GAME.XDF"});
         }},
        {"no thread can be started (a limit of one process)",
         TwelveImages, [] { GiveUpRootAndLimitProcesses(1); }, ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 12u);
             EXPECT_NE(run.err.find("could not start"), std::string::npos) << run.err;
             EXPECT_NE(run.err.find("one path after the other"), std::string::npos) << run.err;
         }},
        {"no thread can be started, checking without copies",
         [](Scene& scene, std::string& skip) {
             std::vector<std::string> args = TwelveImages(scene, skip);
             // Takes out "-o" and its folder and leaves "-j 8" with the images.
             args.erase(args.begin() + 2, args.begin() + 4);
             return args;
         },
         [] { GiveUpRootAndLimitProcesses(1); }, ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 12u);
             EXPECT_NE(run.err.find("could not start"), std::string::npos) << run.err;
         }},
        // The default number of workers follows the processors the run may use: pinned to one, a run
        // asks for no thread (which the limit would refuse); pinned to two, it does.
        {"pinned to one processor, by default no thread is asked for",
         [](Scene& scene, std::string& skip) {
             std::vector<std::string> args = TwelveImages(scene, skip);
             // Takes out "-j 8", so the program chooses the number of workers itself.
             args.erase(args.begin(), args.begin() + 2);
             return args;
         },
         [] {
             // Only CHILD_NOT_NOBODY is turned into a skip, so a pin that fails is not passed over
             // silently.
             if (!testutil::PinToProcessors(1))
                 ::_exit(testutil::CHILD_FAILED);
             GiveUpRootAndLimitProcesses(1);
         },
         ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 12u);
             // Under this limit a request for a thread would be refused and reported, so an empty
             // error output shows that none was made.
             EXPECT_EQ(run.err, "");
         }},
        {"pinned to two processors, by default threads are asked for",
         [](Scene& scene, std::string& skip) {
             std::vector<std::string> args = TwelveImages(scene, skip);
             args.erase(args.begin(), args.begin() + 2);
             // With one processor the default would ask for no thread and the expected message
             // could not appear.
             if (testutil::ProcessorsToRunOn() < 2)
                 skip = "fewer than two processors to run on";
             return args;
         },
         [] {
             if (!testutil::PinToProcessors(2))
                 ::_exit(testutil::CHILD_FAILED);
             GiveUpRootAndLimitProcesses(1);
         },
         ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 12u);
             EXPECT_NE(run.err.find("could not start"), std::string::npos) << run.err;
         }},
        {"a few threads and no more (a limit of three processes)",
         TwelveImages, [] { GiveUpRootAndLimitProcesses(3); }, ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 12u);
             EXPECT_NE(run.err.find("could not start"), std::string::npos) << run.err;
         }},
        {"the report's reader goes after one line, copies into a folder without unnamed files",
         [](Scene& scene, std::string& skip) {
             std::vector<std::string> args{"-j", "4", "-o", scene.outPath};
             if (!scene.MountOut({}, skip))
                 return args;
             // The list was begun before the mount existed, so the output folder at index 3 is
             // replaced by the mounted one.
             args[3] = scene.outPath;
             for (int i = 0; i < 200; ++i)
                 args.push_back(scene.Image(scene.in / ("image" + std::to_string(1000 + i) + ".xdf"), Case("v1_with_image")));
             return args;
         },
         {},
         [](const Running& running, Scene&) {
             ::fcntl(running.out, F_SETPIPE_SZ, 4096);  // a pipe that two hundred lines fill
             // One byte at a time, so exactly one line is taken and the rest stays in the pipe
             // when it is closed.
             for (char c = 0; c != '\n' && ::read(running.out, &c, 1) == 1;) {
             }
             ::close(running.out);
             Running rest = running;
             // The real reading end is closed, so FinishProgram gets a descriptor that is at its
             // end at once. The report is therefore empty in the outcome, and the copies are
             // checked by their count instead.
             rest.out = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             return FinishProgram(rest, 30s);
         },
         4,
         [](const Outcome& run, Scene& scene) {
             // Writing to a pipe without a reader raises SIGPIPE, which by default ends the
             // process; the program has to survive it and report the error itself.
             EXPECT_EQ(run.signal, 0) << "ended by a signal";
             std::smatch said;
             ASSERT_TRUE(std::regex_search(run.err, said, std::regex("cannot write the report: Broken pipe; the run stopped; ([0-9]+) cop")))
                 << run.err;
             // Every copy on disk is counted as written, and no other file is there.
             EXPECT_EQ(EntriesBelow(scene.out.Path()).size(), std::stoul(said[1])) << run.err;
         }},
        {"a folder of a share that is the share's top folder again",
         [](Scene& scene, std::string& skip) -> std::vector<std::string> {
             scene.Image(scene.in / "a.xdf", Case("v1_intact"));
             scene.Image(scene.in / "sub/b.xdf", Case("v2_intact"));
             scene.in.Folder("sub/loop");
             // Here the input folder is mounted, not the output, so MountOut does not fit. The
             // folder sub/loop made above is the one that the mount shows as its own top.
             scene.mount.emplace(scene.in.Path(), std::vector<std::string>{"--cycle", "loop"});
             if (!(skip = scene.mount->Reason()).empty())
                 return {};
             return {"-r", scene.mount->Path()};
         },
         {}, ToTheEnd, 4,
         [](const Outcome& run, Scene& scene) {
             const std::string at = scene.mount->Path();
             EXPECT_EQ(Lines(run.out),
                       (std::vector<std::string>{at + "/a.xdf\tv1-ok\tIPL version 1, intact.", at + "/sub/b.xdf\tv2-ok\tIPL version 2, intact.",
                                                 at + "/sub/loop\terror\tthe folder is one of the folders above it (a cycle); not searched again"}));
         }},
        {"one SIGTERM while the list of paths on a FIFO waits for its writer's bytes",
         [](Scene& scene, std::string&) -> std::vector<std::string> {
             ::mkfifo((scene.in / "list").c_str(), 0600);
             return {"--files-from", scene.in / "list"};
         },
         {},
         [](const Running& running, Scene& scene) {
             // Opening a FIFO for writing blocks until someone opens it for reading, so after this
             // line the program has reached its list. The writer stays open until the program has
             // ended; closing it sooner would give an end of file instead of a wait.
             const int writer = ::open((scene.in / "list").c_str(), O_WRONLY | O_CLOEXEC);
             WaitUntilAsleep(running.pid);
             ::kill(running.pid, SIGTERM);
             Outcome outcome = EndsWithin(running, 10s);
             ::close(writer);
             return outcome;
         },
         128 + SIGTERM,
         [](const Outcome& run, Scene& scene) {
             EXPECT_EQ(run.err, "kestrin-check: stopped by signal 15 while reading the list " + scene.in / "list" + "\n");
         }},
        {"one SIGTERM while the report fills a pipe that nobody reads",
         [](Scene& scene, std::string&) -> std::vector<std::string> {
             // A report line takes at least 41 bytes even without the folder's path, so 2000 lines
             // come to 82,000 bytes or more, above the 65,536 that a Linux pipe holds by default.
             for (int i = 0; i < 2000; ++i)
                 scene.Image(scene.in / ("image" + std::to_string(i) + ".xdf"), Case("v1_intact"));
             return {"-r", scene.in.Path()};
         },
         {},
         [](const Running& running, Scene&) {
             // Filled as far as the writer's pieces go, then it waits.
             const int size = ::fcntl(running.out, F_GETPIPE_SZ);
             // Half is enough as a sign of filling: pieces need not fill the pipe's pages exactly,
             // so the queued bytes may never reach the full size. The wait for sleep then confirms
             // that the writer is stuck.
             for (int queued = 0; queued < size / 2;) {
                 std::this_thread::sleep_for(5ms);
                 ::ioctl(running.out, FIONREAD, &queued);
             }
             WaitUntilAsleep(running.pid);
             ::kill(running.pid, SIGTERM);
             return EndsWithin(running, 10s);
         },
         128 + SIGTERM,
         [](const Outcome& run, Scene&) {
             EXPECT_NE(run.err.find("stopped by signal 15"), std::string::npos) << run.err;
         }},
        {"images below 60 folders of 100-byte names, copied below as deep",
         [](Scene& scene, std::string&) -> std::vector<std::string> {
             std::string path = scene.in.Path();
             // Each level adds 101 bytes, a slash and a name, so the deepest path has more than
             // 6,060 bytes, beyond the 4,096 of PATH_MAX.
             for (int level = 0; level < 60; ++level) {
                 path += "/" + std::string(100, char('a' + level % 26));
                 // True for levels 2, 5 and so on up to 59, which gives the 20 images that the
                 // report must list. WriteLong and a hand-made entry stand in for Image, because
                 // its plain write takes the path whole.
                 if (level % 3 == 2) {
                     const cases::IplCase& c = Case("v1_with_image");
                     WriteLong(path + ".xdf", c.bytes);
                     scene.repaired[path + ".xdf"] = cases::Repaired(c.bytes, c.verdict);
                 }
             }
             return {"-r", scene.in.Path(), "-o", scene.outPath};
         },
         {}, ToTheEnd, 0,
         [](const Outcome& run, Scene&) {
             EXPECT_EQ(Lines(run.out).size(), 20u) << run.out;
             EXPECT_EQ(run.out.find("\terror\t"), std::string::npos) << run.out;
         }},
    };
    return attacks;
}

TEST(Attacks, EveryWrittenCopyExistsWholeNoTemporaryStaysAndTheStatusTellsEveryFailure)
{
    std::string skipped;
    for (const Attack& attack : Attacks()) {
        SCOPED_TRACE(attack.name);
        Scene scene;
        // Set before arrange, which may read it for the arguments or replace it through MountOut.
        scene.outPath = scene.out.Path();
        std::string skip;
        const std::vector<std::string> args = attack.arrange(scene, skip);
        // With a skip reason the program is never started, and the empty outcome is thrown away
        // below.
        const Outcome run = skip.empty() ? attack.run(StartProgram(args, attack.child), scene) : Outcome{};
        if (run.code == testutil::CHILD_NOT_NOBODY)
            skip = "cannot become the user nobody";
        if (!skip.empty()) {
            skipped += std::string("; ") + attack.name + ": " + skip;
            continue;
        }
        EXPECT_EQ(run.code, attack.code) << run.err;
        // An ASSERT inside expect leaves only that function, so the checks below still run for
        // this attack.
        attack.expect(run, scene);
        for (const std::string& line : Lines(run.out)) {
            const std::vector<std::string> fields = Fields(line);
            if (!fields.back().starts_with("written "))
                continue;
            // "written " is 8 characters long; what follows is the path of the copy.
            const std::string copy = fields.back().substr(8);
            // Checked first because operator[] below would add an empty entry for an unknown path
            // and compare with that.
            ASSERT_TRUE(scene.repaired.contains(fields[0])) << line;
            EXPECT_EQ(ReadLong(copy), scene.repaired[fields[0]]) << "the copy " << copy << " is not its input repaired";
        }
        // Searched in the real folders, so a leftover is found even when the copies were written
        // through a mount.
        EXPECT_EQ(testutil::TemporaryNamesIn(scene.out.Path()), std::vector<std::string>{});
        EXPECT_EQ(testutil::TemporaryNamesIn(scene.in.Path()), std::vector<std::string>{});
    }
    // Only after the whole table, so one attack that cannot be made does not keep the others from
    // running. A failure noted earlier still counts as a failure.
    if (!skipped.empty())
        GTEST_SKIP() << "attacks the system cannot make here" << skipped;
}

}  // namespace
}  // namespace checktest
