// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The search of folders and the parallel run: the order of the paths
// whatever their names, trees deeper than a path can be long, and runs with
// any number of workers that say exactly what the serial run says.
#include "faulty_calls.h"
#include "support.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace checktest {
namespace {

const std::vector<BYTE>& Intact() { return Case("v1_intact").bytes; }

// Runs the program as the user nobody, whom permissions stop.
Outcome RunAsNobody(const std::vector<std::string>& args)
{
    return RunProgram(args, [] {
        if (!testutil::LeaveRoot())
            ::_exit(testutil::CHILD_NOT_NOBODY);
    });
}

std::vector<std::string> PathsOf(const std::string& out)
{
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out))
        paths.push_back(Fields(line)[0]);
    return paths;
}

TEST(Search, GivesThePathsInTheirByteOrderWhateverTheNamesAndFoldersBesideFiles)
{
    TempDir in;
    // Names that sort just below and above the slash (! - . / 0), capitals,
    // bytes above ASCII, and a folder that cannot be searched between its
    // own name and what would be below it. In s/ every name starts alike, as
    // numbered images do, and differs there or only after several more bytes.
    for (const char* name :
         {"a/x.xdf", "a!/x.xdf", "a-b/x.xdf", "a.xdf", "a0.xdf", "A.xdf", "B.XDF", "z.xdf", "\xC3\xA9.xdf",
          "closed/x.xdf", "closed-1/x.xdf", "closed.xdf", "a/b/c.xdf", "a/b.xdf", "s/image0002.xdf",
          "s/image00011111b.xdf", "s/image0001.xdf", "s/image0001/x.xdf", "s/image0001-.xdf", "s/image00010.xdf",
          "s/image0001!.xdf", "s/image000.xdf", "s/image00011111a.xdf"})
        WriteBytes(in / name, Intact());
    fs::permissions(in / "closed", fs::perms::none);

    const std::vector<std::string> expected{
        in / "A.xdf",          in / "B.XDF",          in / "a!/x.xdf",   in / "a-b/x.xdf", in / "a.xdf",
        in / "a/b.xdf",        in / "a/b/c.xdf",      in / "a/x.xdf",    in / "a0.xdf",    in / "closed",
        in / "closed-1/x.xdf", in / "closed.xdf",
        in / "s/image000.xdf", in / "s/image0001!.xdf", in / "s/image0001-.xdf", in / "s/image0001.xdf",
        in / "s/image0001/x.xdf", in / "s/image00010.xdf", in / "s/image00011111a.xdf",
        in / "s/image00011111b.xdf", in / "s/image0002.xdf",
        in / "z.xdf",          in / "\xC3\xA9.xdf",
    };
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        const Outcome run = RunAsNobody({"-j", jobs, "-r", in.Path()});
        if (run.code == testutil::CHILD_NOT_NOBODY)
            GTEST_SKIP() << "cannot become the user nobody to test a folder that cannot be read";
        EXPECT_EQ(PathsOf(run.out), expected);
        EXPECT_NE(run.out.find(in / "closed" + "\terror\tcannot search the folder: Permission denied\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.code, 4);
    }
}

// A file of the tree at each level, one before the folder below and one
// after it, so that the search comes back up through every level. Every
// BESIDE_EVERY levels a second folder beside the one below holds an image,
// so that folders are listed ahead there, at paths longer than a path can be.
constexpr int LEVELS = 2000;
constexpr const char* LEVEL = "dd";
constexpr const char* BESIDE = "de";
constexpr int BESIDE_EVERY = 500;

bool HasBeside(int level) { return level % BESIDE_EVERY == BESIDE_EVERY - 1 && level + 1 < LEVELS; }

void MakeDeepTree(const std::string& root, std::span<const BYTE> image)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < LEVELS && fd >= 0; ++level) {
        for (const char* name : {"a.xdf", "z.xdf"}) {
            const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(::write(file, image.data(), image.size()), ssize_t(image.size()));
            ::close(file);
        }
        if (level + 1 == LEVELS)
            break;
        if (HasBeside(level)) {
            ASSERT_EQ(::mkdirat(fd, BESIDE, 0755), 0);
            const int file = ::openat(fd, (std::string(BESIDE) + "/x.xdf").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(::write(file, image.data(), image.size()), ssize_t(image.size()));
            ::close(file);
        }
        ASSERT_EQ(::mkdirat(fd, LEVEL, 0755), 0);
        const int below = ::openat(fd, LEVEL, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = below;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// A tree without images, with the search ahead of the workers and without.
TEST(Search, ATreeWithoutImagesGivesNoLineWhateverTheJobs)
{
    TempDir in;
    fs::create_directories(in / "empty/below");
    WriteBytes(in / "notes.txt", Intact());
    for (const std::vector<std::string>& jobs : std::vector<std::vector<std::string>>{{"-j", "1"}, {"-j", "4"}, {}}) {
        SCOPED_TRACE(testing::PrintToString(jobs));
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"-r", in.Path()});
        const Outcome run = RunProgram(args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(Search, ATreeTwoThousandFoldersDeepIsCheckedWholeInLittleMemoryAndFewDescriptors)
{
    TempDir in;
    MakeDeepTree(in.Path(), Intact());
    std::vector<std::string> expected;
    std::string folder = in.Path() + "/";
    for (int level = 0; level < LEVELS; ++level, folder += std::string(LEVEL) + "/")
        expected.push_back(folder + "a.xdf");
    for (int level = LEVELS - 1; level >= 0; --level) {
        folder.resize(folder.size() - std::strlen(LEVEL) - 1);
        if (HasBeside(level))
            expected.push_back(folder + BESIDE + "/x.xdf");
        expected.push_back(folder + "z.xdf");
    }
    ASSERT_GT(expected.back().size(), 0u);
    ASSERT_GT(expected[LEVELS].size(), std::size_t(PATH_MAX)) << "the deepest paths are longer than a path can be";

    // Descriptors as the usual limit has them; one folder open per level would run out halfway.
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        TempDir noted;
        const Outcome run = RunProgram(
            {"-j", jobs, "-r", in.Path()},
            [] {
                const rlimit limit{1024, 1024};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            },
            std::chrono::seconds(60), noted / "peak");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.code, 0);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], expected[i] + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).checkLine) << "line " << i;
        std::ifstream peak(noted / "peak");
        long peakKiB = 0;
        ASSERT_TRUE(peak >> peakKiB);
#if !defined(KESTRIN_SANITIZE_ADDRESS) && !defined(KESTRIN_SANITIZE_THREAD)  // sanitizers add memory of their own
        EXPECT_LT(peakKiB, 20 * 1024) << "peak resident memory in KiB";
#endif
    }
}

// A tree with everything a search must get right: the shared table of cases
// spread over folders, names around the slash, bytes that are not UTF-8,
// links to files and to folders, a broken link, a FIFO, a folder nobody may
// read, one nobody may search, and a folder whose name looks like an image.
void MakeOddTree(const TempDir& in)
{
    const std::vector<cases::IplCase> all = cases::IplCases();
    for (std::size_t i = 0; i < all.size(); ++i)
        WriteBytes(in / ("cases/g" + std::to_string(i % 5) + "/" + all[i].name + ".xdf"), all[i].bytes);
    for (const char* name : {"a/x.xdf", "a!/x.xdf", "a-b/x.xdf", "a.xdf", "a0.xdf", "bad\xFF\xFE.xdf",
                             "tab\tnew\nline.xdf", "back\\slash.xdf", "q\"uote.xdf", "\xE6\x97\xA5.xdf",
                             "closed/x.xdf", "closed.xdf", "nosearch/x.xdf", "nosearch/sub/y.xdf", "nosearch0.xdf",
                             "folder.xdf/in.xdf", "notes.txt"})
        WriteBytes(in / name, Intact());
    // More images in one folder than the search hands out at once, with a
    // folder and a file that is not an image among them; only the first
    // bytes of each, which is all a check reads.
    for (std::size_t i = 0; i < 150; ++i) {
        const std::vector<BYTE>& bytes = all[i % all.size()].bytes;
        WriteBytes(in / ("many/" + std::to_string(1000 + i) + ".xdf"),
                   std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 4096))));
    }
    WriteBytes(in / "many/1070/x.xdf", Intact());
    WriteBytes(in / "many/1100.txt", Intact());
    fs::create_symlink("a.xdf", in / "link.xdf");
    fs::create_directory_symlink("a", in / "linked.xdf");
    fs::create_symlink("missing", in / "broken.xdf");
    fs::create_directory_symlink("..", in / "a/up");
    ASSERT_EQ(::mkfifo((in / "pipe.xdf").c_str(), 0644), 0);
    fs::permissions(in / "closed", fs::perms::none);
    fs::permissions(in / "nosearch", fs::perms(0644));
}

// Folders four wide and three deep below wide/, more than the threads that
// list ahead are asked for at once, with images beside and below each, and
// at every depth a folder nobody may read, one nobody may search and one
// that links back to the top.
void MakeWideTree(const TempDir& in)
{
    std::vector<fs::path> level{in / "wide"};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<fs::path> below;
        for (const fs::path& folder : level) {
            for (const char* name : {"f0", "f1", "f1.xdf", "f2"}) {
                WriteBytes(folder / name / "x.xdf", Intact());
                below.push_back(folder / name);
            }
            // Images that sort between a folder's own path and the paths below it.
            WriteBytes(folder / "f0.xdf", Case("v1_altered_with_image").bytes);
            WriteBytes(folder / "f2.xdf", Case("v1_altered_with_image").bytes);
            WriteBytes(folder / "closed/x.xdf", Intact());
            WriteBytes(folder / "nosearch/x.xdf", Intact());
            fs::create_directory_symlink(in / "wide", folder / "up");
        }
        for (const fs::path& folder : level) {
            fs::permissions(folder / "closed", fs::perms::none);
            fs::permissions(folder / "nosearch", fs::perms(0644));
        }
        level = std::move(below);
    }
}

TEST(Parallel, EveryRunSaysByteForByteWhatTheSerialRunSays)
{
    TempDir in;
    MakeOddTree(in);
    MakeWideTree(in);
    const std::vector<std::vector<std::string>> pathSets{
        {in.Path()},
        // Overlapping paths: each is reported once.
        {in / "cases", in.Path(), in / "a", in / "a.xdf", in / "missing.xdf", in / "cases/g1"},
    };
    for (const std::vector<std::string>& paths : pathSets) {
        for (const std::vector<std::string>& mode :
             std::vector<std::vector<std::string>>{{}, {"--json"}, {"--explain"}, {"--all"}}) {
            std::vector<std::string> args = mode;
            args.push_back("-r");
            args.insert(args.end(), paths.begin(), paths.end());
            const auto withJobs = [&](const char* jobs) {
                std::vector<std::string> all{"-j", jobs};
                all.insert(all.end(), args.begin(), args.end());
                return all;
            };
            const Outcome serial = RunAsNobody(withJobs("1"));
            if (serial.code == testutil::CHILD_NOT_NOBODY)
                GTEST_SKIP() << "cannot become the user nobody to test folders that cannot be read";
            ASSERT_GT(Lines(serial.out).size(), cases::IplCases().size());
            // A folder given twice is searched twice, one path at a time, each path reported once.
            if (paths.size() == 1) {
                std::vector<std::string> twice = withJobs("1");
                twice.push_back(paths.front());
                EXPECT_EQ(RunAsNobody(twice).out, serial.out);
            }
            for (const char* jobs : {"2", "7", "64"}) {
                SCOPED_TRACE(testing::PrintToString(withJobs(jobs)));
                const Outcome parallel = RunAsNobody(withJobs(jobs));
                EXPECT_EQ(parallel.out, serial.out);
                EXPECT_EQ(parallel.err, serial.err);
                EXPECT_EQ(parallel.code, serial.code);
            }
        }
    }
}

// The folder whose path leads nowhere when a thread that lists ahead goes
// to it, as if it had been moved meanwhile: by its whole path, and by the way
// from the folder above it.
std::string g_lostFolder;
std::atomic<int> g_lostFolderSought{0};

int OpenLosingFolder(const char* path, int flags, mode_t mode)
{
    if (path == g_lostFolder) {
        ++g_lostFolderSought;
        errno = ENOENT;
        return -1;
    }
    return ::open(path, flags, mode);
}

// Only the search opens the folder "0" by its name (a thread that lists
// ahead never gets that far): it waits there until a thread that lists ahead
// has looked for a/, so that the folders after it were asked for then.
int OpenAtLosingFolder(int folder, const char* path, int flags, mode_t mode)
{
    if (std::string_view(path) == "a/") {
        ++g_lostFolderSought;
        errno = ENOENT;
        return -1;
    }
    if (std::string_view(path) == "0")
        for (int waited = 0; g_lostFolderSought == 0 && waited < 10000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ::openat(folder, path, flags, mode);
}

// The search still holds the folder: it lists what lies in it itself. The
// folders in a/ hold a folder each, so that they are listed ahead, not left
// to the threads that check as leaves.
TEST(Parallel, FoldersInAFolderThatNoLongerHasItsPathAreListedByTheSearch)
{
    TempDir in;
    for (const char* name : {"a/0/d/x.xdf", "a/b/d/x.xdf", "a/c/d/x.xdf", "z/x.xdf"})
        WriteBytes(in / name, Intact());
    const Outcome serial = RunHere({"-j", "1", "-r", in.Path()});
    ASSERT_EQ(Lines(serial.out).size(), 4u);
    testutil::FaultyCalls calls;
    g_lostFolder = in.Path() + "/a/";
    g_lostFolderSought = 0;
    calls.PassTo().open = &OpenLosingFolder;
    calls.PassTo().openat = &OpenAtLosingFolder;
    const Outcome parallel = RunHere({"-j", "4", "-r", in.Path()});
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    EXPECT_EQ(parallel.code, serial.code);
    EXPECT_GT(g_lostFolderSought, 0) << "no thread listed ahead in a/";
}

// Each thread that opened an image, and the processors it could run on at
// its last. A worker is kept by the thread that starts it, just after, and may
// claim images before that; each image takes a millisecond here, so that the
// run goes on well past the keeping even when the starter waits for a
// processor (under the thread sanitizer on two, one worker once checked all
// 400 images before it was kept).
std::mutex g_openersLock;
std::map<pid_t, std::vector<int>> g_openers;

int OpenAtNotingProcessors(int folder, const char* path, int flags, mode_t mode)
{
    cpu_set_t mask;
    if (std::string_view(path).ends_with(".xdf") && ::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        std::vector<int> processors;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask))
                processors.push_back(cpu);
        {
            const std::lock_guard lock(g_openersLock);
            g_openers[::gettid()] = std::move(processors);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::openat(folder, path, flags, mode);
}

// Workers as many as the processors the run may use keep each to one of its
// own; fewer or more run wherever they may.
TEST(Parallel, WorkersAsManyAsTheProcessorsKeepEachToOneOfItsOwn)
{
    TempDir in;
    for (int i = 0; i < 400; ++i)
        WriteBytes(in / ("f" + std::to_string(i % 8) + "/x" + std::to_string(i) + ".xdf"), Intact());
    constexpr int KEPT = 1;       // every thread that checked kept to a processor no other one was kept to
    constexpr int FREE = 2;       // every one free to run on all the run's processors
    constexpr int WRONG_RUN = 4;  // not every image checked, or none by a worker
    struct Case {
        int processors;
        const char* jobs;
        int seen;
    };
    for (const Case c : {Case{2, "2", KEPT}, Case{2, "3", FREE}, Case{3, "2", FREE}}) {
        if (testutil::ProcessorsToRunOn() < c.processors)
            continue;
        SCOPED_TRACE(testing::Message() << c.processors << " processors, -j " << c.jobs);
        const int seen = testutil::RunInChild([&] {
            if (!testutil::PinToProcessors(c.processors))
                return testutil::CHILD_FAILED;
            testutil::FaultyCalls calls;
            calls.PassTo().openat = &OpenAtNotingProcessors;
            const Outcome run = RunHere({"-j", c.jobs, "-r", in.Path()});
            const std::set<int> kept = [] {
                std::set<int> processors;
                for (const auto& [thread, allowed] : g_openers)
                    if (allowed.size() == 1)
                        processors.insert(allowed.front());
                return processors;
            }();
            const bool free = std::ranges::all_of(
                g_openers, [&](const auto& opener) { return int(opener.second.size()) == c.processors; });
            const bool ran = run.code == 0 && Lines(run.out).size() == 400 && !g_openers.empty() &&
                             !g_openers.contains(::gettid());
            return (kept.size() == g_openers.size() ? KEPT : 0) | (free ? FREE : 0) | (ran ? 0 : WRONG_RUN);
        });
        EXPECT_EQ(seen, c.seen);
    }
}

// Replaces every occurrence of from in text.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The report of a run into from as if it went into to: the folder's name in
// the lines, and in the bytes of an output that JSON gives as base64 (shown
// in hexadecimal).
std::string Moved(const std::string& report, const std::string& from, const std::string& to)
{
    std::string moved;
    for (const std::string& line : Lines(Replaced(report, from, to))) {
        if (!line.starts_with("{")) {
            moved += line + '\n';
            continue;
        }
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
        if (object.at("output_bytes").is_string()) {
            std::string hex;
            for (const char c : Replaced(Base64Decode(object.at("output_bytes").get<std::string>()), from, to))
                hex += "0123456789ABCDEF"[BYTE(c) >> 4], hex += "0123456789ABCDEF"[BYTE(c) & 0xF];
            object["output_bytes"] = hex;
        }
        moved += object.dump() + '\n';
    }
    return moved;
}

TEST(Parallel, CopiesAreMadeAndReportedAsByTheSerialRun)
{
    TempDir in;
    MakeOddTree(in);
    // Copies to replace, and one of them the input itself.
    TempDir serialOut;
    TempDir parallelOut;
    for (const TempDir* out : {&serialOut, &parallelOut}) {
        WriteBytes(*out / "a.xdf", std::vector<BYTE>(100, 0x11));
        WriteBytes(*out / "cases/g1/v1_intact.xdf", std::vector<BYTE>(100, 0x22));
    }
    fs::create_hard_link(in / "a0.xdf", serialOut / "a0.xdf");
    fs::create_hard_link(in / "a0.xdf", parallelOut / "a0.xdf");
    for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{{}, {"--force", "--json"}}) {
        const auto run = [&](const char* jobs, const TempDir& out) {
            std::vector<std::string> args{"-j", jobs, "-r", "-o", out.Path()};
            args.insert(args.end(), mode.begin(), mode.end());
            args.push_back(in.Path());
            return RunProgram(args);
        };
        const Outcome serial = run("1", serialOut);
        const Outcome parallel = run("7", parallelOut);
        SCOPED_TRACE(testing::PrintToString(mode));
        ASSERT_GT(Lines(serial.out).size(), cases::IplCases().size());
        EXPECT_EQ(Moved(parallel.out, parallelOut.Path(), serialOut.Path()), Moved(serial.out, serialOut.Path(), serialOut.Path()));
        EXPECT_EQ(parallel.err, serial.err);
        EXPECT_EQ(parallel.code, serial.code);
        const std::vector<std::string> written = EntriesBelow(serialOut.Path());
        ASSERT_EQ(EntriesBelow(parallelOut.Path()), written);
        for (const std::string& name : written) {
            if (!fs::is_regular_file(serialOut / name))
                continue;
            EXPECT_EQ(ReadBytes(parallelOut / name), ReadBytes(serialOut / name)) << name;
        }
    }
}

}  // namespace
}  // namespace checktest
