// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// CAtomicFile: a save either replaces the target with exactly the new bytes
// or leaves it as it was, with no temporary file left beside it.
#include "atomic_file.h"
#include "faulty_calls.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testutil::FaultyCalls;
using testutil::Pattern;
using testutil::ReadBytes;
using testutil::Sys;
using testutil::TempDir;
using testutil::WriteBytes;

constexpr UINT SAVE = CFile::modeCreate | CFile::modeWrite;

// Gives the permission bits with the file type masked off. stat follows links, so for a link the
// answer is about its target. If stat fails, the failure is recorded and the result is 0 from the
// cleared structure.
mode_t PermissionsOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Makes one whole save. A failed Open ends this helper but not the test that called it, while an
// error from Write or Commit leaves as an exception.
void Save(const std::string& target, const std::vector<BYTE>& bytes)
{
    CAtomicFile file;
    CFileException error;
    ASSERT_TRUE(file.Open(target.c_str(), SAVE, &error)) << error.GetErrorMessage();
    file.Write(bytes.data(), UINT(bytes.size()));
    file.Commit();
}

TEST(AtomicFile, CommitReplacesTheTargetWithExactlyTheBytes)
{
    TempDir dir;
    const std::string target = (dir / "target.xdf");
    // The new content is shorter than the old, so bytes left over from the old file would show up
    // in the comparison.
    const std::vector<BYTE> old = Pattern(3000), bytes(1000, 0x5A);
    WriteBytes(target, old);
    // 0604 is not a mode a new file would normally get, so finding it after the commit shows that
    // it was taken over from the old target.
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    {
        CAtomicFile file;
        ASSERT_TRUE(file.Open(target.c_str(), SAVE));
        file.Write(bytes.data(), UINT(bytes.size()));
        EXPECT_EQ(ReadBytes(target), old) << "the target changes only on commit";
        file.Commit();
    }
    EXPECT_EQ(ReadBytes(target), bytes);
    EXPECT_EQ(PermissionsOf(target), 0604u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.xdf"});
}

TEST(AtomicFile, CommitCreatesAMissingTarget)
{
    TempDir dir;
    const std::string target = (dir / "新しい.xdf");
    Save(target, Pattern(100));
    EXPECT_EQ(ReadBytes(target), Pattern(100));
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022, for example, the new file must have 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(PermissionsOf(target), 0666u & ~mask);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"新しい.xdf"});
}

// The temporary name is made beside the target; a name as long as the file
// system allows must still be saved.
TEST(AtomicFile, CommitSavesUnderTheLongestName)
{
    TempDir dir;
    // With the name already at the limit, a temporary name made by adding to it would be refused
    // by the file system.
    const std::string name(NAME_MAX, 'x');
    Save((dir / name), Pattern(10));
    EXPECT_EQ(ReadBytes((dir / name)), Pattern(10));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}

// A target at the longest path with a short name: the temporary name does not
// fit beside it as a path, yet the save and the removal after a failure work.
TEST(AtomicFile, CommitAndAbortAtTheLongestPathWithAShortName)
{
    TempDir dir;
    constexpr std::size_t NAME_LENGTH = 2;
    // The two ones stand for the closing NUL and the slash before the name. With a PATH_MAX of
    // 4096 the folder gets 4092 characters, and with the slash and the two-letter name the target
    // has 4095.
    const std::size_t folderLength = PATH_MAX - 1 - 1 - NAME_LENGTH;
    std::string folder = dir.Path();
    while (folder.size() < folderLength) {
        const std::size_t left = folderLength - folder.size();  // never 1: no room for a slash and a name
        // Each turn adds a slash and up to 100 letters. With 101 or fewer characters left, one
        // last name fills them exactly. With 102 left, 100 letters would leave a single character,
        // so 50 are taken: 51 characters are used and 51 remain for the next turn.
        folder.append(1, '/').append(left <= 101 ? left - 1 : left == 102 ? 50 : 100, 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    const std::string target = folder + "/" + std::string(NAME_LENGTH, 'n');
    ASSERT_EQ(target.size(), std::size_t(PATH_MAX - 1));
    const std::vector<BYTE> old = Pattern(40);
    WriteBytes(target, old);
    const std::string name = target.substr(folder.size() + 1);
    // The count is taken before either save, and the last check compares with it, so a descriptor
    // left open by the failed or the successful save would show.
    const int descriptors = testutil::OpenDescriptors();
    {
        CAtomicFile file;
        ASSERT_TRUE(file.Open(target.c_str(), SAVE));
        // Declared after file, faults is destroyed before it, so the file's own clearing up runs
        // with the real calls again. The names are checked after the block, when both are gone.
        FaultyCalls faults;
        faults.Fail(Sys::renameat2, 1, EIO);
        file.Write(old.data(), 10);
        EXPECT_THROW(file.Commit(), CFileException);
    }
    EXPECT_EQ(testutil::NamesIn(folder), std::vector<std::string>{name});
    EXPECT_EQ(ReadBytes(target), old);
    Save(target, std::vector<BYTE>(30, 0x42));
    EXPECT_EQ(ReadBytes(target), std::vector<BYTE>(30, 0x42));
    EXPECT_EQ(testutil::NamesIn(folder), std::vector<std::string>{name});
    EXPECT_EQ(testutil::OpenDescriptors(), descriptors);
}

TEST(AtomicFile, CommitThroughALinkReplacesWhatItPointsAt)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    const std::string real = (dir / "real/image.xdf"), link = (dir / "link.xdf");
    WriteBytes(real, Pattern(50));
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The link holds a relative path, which counts from the folder of the link and not from the
    // working directory.
    ASSERT_EQ(::symlink("real/image.xdf", link.c_str()), 0);
    Save(link, std::vector<BYTE>(20, 0x42));

    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the file behind it.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadBytes(real), std::vector<BYTE>(20, 0x42));
    EXPECT_EQ(PermissionsOf(real), 0640u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.xdf", "real"}));
    // Both folders are checked, since a temporary file could have been left beside the link or
    // beside the real file.
    EXPECT_EQ(testutil::NamesIn((dir / "real")), std::vector<std::string>{"image.xdf"});
}

TEST(AtomicFile, FailedSaveLeavesTheTargetAsItWas)
{
    // In each row the nth call of sys made after the faults are set up fails with error, and
    // expected is the error the exception must carry. They differ in the second row: a write that
    // takes no bytes sets no error of its own and is reported as ENOSPC.
    const struct {
        const char* name;
        Sys sys;
        int nth;
        int error;  // 0: the call returns 0
        int expected;
    } rows[] = {
        {"write fails after a partial write", Sys::pwrite, 2, ENOSPC, ENOSPC},
        {"write takes nothing", Sys::pwrite, 1, 0, ENOSPC},
        {"flush fails", Sys::fsync, 1, EIO, EIO},
        {"close fails", Sys::close, 1, EIO, EIO},
        {"rename fails", Sys::renameat2, 1, EXDEV, EXDEV},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string target = (dir / "target.xdf");
        const std::vector<BYTE> old = Pattern(700);
        WriteBytes(target, old);
        {
            CAtomicFile file;
            ASSERT_TRUE(file.Open(target.c_str(), SAVE));
            FaultyCalls faults;
            // At most 64 bytes go out per call, so 500 bytes need eight. In the first row the
            // second call fails when 64 bytes are already written.
            faults.Limit(Sys::pwrite, 64);
            faults.Fail(row.sys, row.nth, row.error);
            // Write and Commit share one try block, as the row decides which of them throws.
            try {
                const std::vector<BYTE> bytes(500, 0x11);
                file.Write(bytes.data(), UINT(bytes.size()));
                file.Commit();
                ADD_FAILURE() << "no CFileException";
            } catch (const CFileException& e) {
                EXPECT_EQ(e.m_lOsError, row.expected);
                // The error names the file the user asked for, not a temporary one.
                EXPECT_EQ(e.m_strFileName, CString(target));
            }
        }
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.xdf"});
    }
}

TEST(AtomicFile, OpenRefusesATargetItCannotReplace)
{
    const struct {
        const char* name;
        const char* target;               // in the folder
        void (*make)(const std::string&);  // makes what stands at the target
        int error;
    } rows[] = {
        {"read-only file", "locked.xdf",
         [](const std::string& path) {
             // Replacing a file by rename needs no write permission on the file itself, only on
             // its folder. Open must therefore look at the target's own mode to refuse this one.
             WriteBytes(path, Pattern(10));
             ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
         },
         EACCES},
        {"missing folder", "missing/image.xdf", [](const std::string&) {}, ENOENT},
        {"folder", "folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }, EISDIR},
        {"fifo", "fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, ENXIO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string target = (dir / row.target);
        row.make(target);
        const std::vector<std::string> before = dir.Names();
        // Only a regular file is read: reading the fifo would wait for a writer, and the missing
        // file and the folder have no content to compare.
        const bool regular = std::filesystem::is_regular_file(target);
        const std::vector<BYTE> content = regular ? ReadBytes(target) : std::vector<BYTE>{};

        CAtomicFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(target.c_str(), SAVE, &error));
        EXPECT_EQ(error.m_lOsError, row.error);
        EXPECT_FALSE(file.IsOpen());
        // The same names as before means that a refused Open has neither made a file nor removed
        // one.
        EXPECT_EQ(dir.Names(), before);
        if (regular) {
            EXPECT_EQ(ReadBytes(target), content);
        }
    }
}

TEST(AtomicFile, OpenRefusesAFolderTheUserCannotWrite)
{
    // The child sends back a single number, so success needs a value that cannot be taken for
    // EACCES.
    constexpr int OPENED = 249;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const std::string target = (dir / "image.xdf");
    // Root may write to a folder whatever its mode, so the attempt is made in a child process that
    // gives up root first. The test's own process keeps its rights.
    const int result = testutil::RunInChild([&] {
        if (!testutil::LeaveRoot())
            return testutil::CHILD_NOT_NOBODY;
        CAtomicFile file;
        CFileException error;
        return file.Open(target.c_str(), SAVE, &error) ? OPENED : error.m_lOsError;
    });
    if (result == testutil::CHILD_NOT_NOBODY)
        GTEST_SKIP() << "running as root and cannot switch to user nobody (65534)";
    EXPECT_EQ(result, EACCES);
    EXPECT_TRUE(dir.Names().empty());
}

// A save ended by a signal while the new file is written: the target stays as
// it was and nothing is left beside it. The new file has no name at all, so
// even SIGKILL leaves nothing; where the file system cannot make such files
// it has a temporary name, which the stop signals remove.
TEST(AtomicFile, ASaveEndedByASignalLeavesNothingBehind)
{
    // SIGKILL cannot be caught, so no handler could remove a named file after it; it is therefore
    // paired with the unnamed kind alone.
    const struct {
        int signal;
        bool unnamed;
    } rows[] = {
        {SIGKILL, true}, {SIGTERM, true}, {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.signal)) + (row.unnamed ? ", unnamed" : ", named"));
        TempDir dir;
        const std::string target = dir / "target.xdf";
        const std::vector<BYTE> old = Pattern(500);
        WriteBytes(target, old);
        // Through this pipe the child tells that its data is written, so the signal cannot arrive
        // before the save has begun.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        // The child must never return into the test runner: it ends by _exit or by a signal. The
        // alarm ends it after 30 seconds if the parent never sends one.
        if (child == 0) {
            ::alarm(30);
            // The optional keeps the faults in force until the child ends, and stays empty in the
            // rows that use unnamed files.
            std::optional<FaultyCalls> faults;
            if (!row.unnamed)
                faults.emplace().RefuseUnnamedFiles();
            CAtomicFile file;
            if (!file.Open(target.c_str(), SAVE))
                ::_exit(1);
            file.Write(Pattern(100000).data(), 100000);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "!", 1);
            // Commit is never called, so the signal always meets an unfinished save. The loop is
            // needed because pause returns after a handled signal.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end, so if the child ends early the read returns 0
        // instead of waiting for ever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not start its save";
        ::close(ready[0]);
        // This shows that the row tests the kind of file it claims to: no temporary name for the
        // unnamed kind, one for the named.
        EXPECT_EQ(testutil::TemporaryNamesIn(dir.Path()).size(), row.unnamed ? 0u : 1u);
        ::kill(child, row.signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died from the signal itself. A handler that cleaned up and then
        // exited normally would fail here. The wait also makes sure that the cleaning up is over
        // before the folder is read.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"target.xdf"});
        EXPECT_EQ(ReadBytes(target), old);
    }
}

}  // namespace
