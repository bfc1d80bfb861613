// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check ended by real signals while it copies an image of a gigabyte:
// every copy is whole or gone, each copy left has its line, nothing temporary
// stays, and a run asked to stop says what it did and exits with 128 + the
// signal's number.
#include "support.h"

#include "faulty_calls.h"
#include "pending_file.h"
#include "signals.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>

namespace checktest {
namespace {

constexpr std::uint64_t BIG = std::uint64_t(1) << 30;

// Whether the process holds the unfinished copy of the big image in folder:
// unnamed, or under a temporary name.
bool CopiesTheBigImage(pid_t pid, const std::string& folder)
{
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).native();
        struct stat info {};
        if (target.starts_with(folder + "/") && ::stat(fd.path().c_str(), &info) == 0 &&
            std::uint64_t(info.st_size) == BIG)
            return true;
    }
    return false;
}

// Waits until what holds is true, for at most a minute.
bool WaitFor(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class StoppedRun : public testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(m_in / "a_first.xdf", Case("v1_with_image").bytes);
        testutil::WriteSparseImage(m_in / "b_big.xdf", '2', BIG);
        WriteBytes(m_in / "c_last.xdf", Case("v2_with_image").bytes);
    }
    std::vector<std::string> Args(const TempDir& out, const char* jobs = "1") const
    {
        return {"-j", jobs, "-o", out.Path(), m_in / "a_first.xdf", m_in / "b_big.xdf", m_in / "c_last.xdf"};
    }
    // What stays after a stop: the first image's copy, whole, and nothing else.
    void ExpectOnlyTheFirstCopy(const TempDir& out) const
    {
        EXPECT_EQ(EntriesBelow(out.Path()), std::vector<std::string>{"a_first.xdf"});
        EXPECT_EQ(ReadBytes(out / "a_first.xdf"), cases::Repaired(Case("v1_with_image").bytes, IPL_V1_OK));
    }

    TempDir m_in;
};

TEST_F(StoppedRun, EveryCopyIsWholeOrGoneAndTheRunSaysWhatItDid)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir out;
        const Running running = StartProgram(Args(out));
        ASSERT_TRUE(WaitFor([&] { return CopiesTheBigImage(running.pid, out.Path()); }));
        ::kill(running.pid, signal);
        const Outcome run = FinishProgram(running);

        ExpectOnlyTheFirstCopy(out);
        if (signal == SIGKILL) {
            EXPECT_EQ(run.signal, SIGKILL);
            continue;
        }
        EXPECT_EQ(run.signal, 0) << "ended by the signal instead of stopping";
        EXPECT_EQ(run.code, 128 + signal);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(Fields(lines[0]).back(), "written " + out / "a_first.xdf");
        EXPECT_EQ(Fields(lines[1]).back(), "error: stopped by signal " + std::to_string(signal) +
                                               " before the copy was complete; not written");
        EXPECT_EQ(run.err, "kestrin-check: stopped by signal " + std::to_string(signal) + " (" + strsignal(signal) +
                               "); the unfinished copy of " + m_in / "b_big.xdf" +
                               " was removed; 1 copy written, each in place; 1 path not checked\n");
    }
}

// Where the file system makes no unnamed files, the copy has a temporary
// name until it is complete; the stop signals remove it. The checker runs in
// a child of this process, with the seam refusing unnamed files.
TEST_F(StoppedRun, TemporaryNamesAreRemovedWhereUnnamedFilesCannotBeMade)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir out;
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(60);
            platform::StopOnSignal();
            testutil::FaultyCalls calls;
            calls.RefuseUnnamedFiles();
            std::ostringstream lines, errors;
            ::_exit(kcheck::Run(Args(out), lines, errors, false, false));
        }
        ASSERT_TRUE(WaitFor([&] { return CopiesTheBigImage(child, out.Path()); }));
        EXPECT_EQ(testutil::TemporaryNamesIn(out.Path()).size(), 1u);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        ExpectOnlyTheFirstCopy(out);
    }
}

// With workers, the copies made beside the big one are whole and have their
// lines, whether they were named before the stop or not made at all.
TEST_F(StoppedRun, ParallelCopiesLeftAreWholeAndEachHasItsLine)
{
    TempDir out;
    const Running running = StartProgram(Args(out, "3"));
    ASSERT_TRUE(WaitFor([&] { return CopiesTheBigImage(running.pid, out.Path()); }));
    ::kill(running.pid, SIGTERM);
    const Outcome run = FinishProgram(running);

    EXPECT_EQ(run.code, 128 + SIGTERM);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    std::vector<std::string> written;
    for (const std::string& line : lines) {
        const std::string name = fs::path(Fields(line)[0]).filename();
        if (Fields(line).back() == "written " + out / name)
            written.push_back(name);
        else
            EXPECT_EQ(Fields(line).back(), "error: stopped by signal 15 before the copy was complete; not written") << line;
    }
    EXPECT_EQ(EntriesBelow(out.Path()), written) << "every copy left is one its line tells of";
    EXPECT_EQ(std::count(written.begin(), written.end(), "b_big.xdf"), 0);
    for (const std::string& name : written)
        EXPECT_EQ(ReadBytes(out / name),
                  cases::Repaired(Case(name == "a_first.xdf" ? "v1_with_image" : "v2_with_image").bytes,
                                  name == "a_first.xdf" ? IPL_V1_OK : IPL_V2_OK));
    EXPECT_TRUE(testutil::TemporaryNamesIn(out.Path()).empty());
    const std::size_t copies = written.size();
    EXPECT_NE(run.err.find(std::to_string(copies) + (copies == 1 ? " copy" : " copies") + " written, each in place"),
              std::string::npos) << run.err;
}

}  // namespace
}  // namespace checktest
