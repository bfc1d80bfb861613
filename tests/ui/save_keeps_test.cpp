// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Save keeps what the user has: where a rename would break it (a folder that
// takes no new file, other hard links, another user's file) the target is
// rewritten in place; a replaced file keeps its owner and every mode bit;
// and what goes wrong after the bytes are written is reported, with the disk
// as the failure left it.
#include "flows.h"

#include "faulty_calls.h"
#include "pending_file.h"

#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using Bytes = std::vector<BYTE>;
using testutil::FaultyCalls;
using testutil::Image;
using testutil::NOBODY;
using testutil::ReadBytes;
using testutil::Sys;
using testutil::TempDir;

// Uses lstat, so a symbolic link put in the target's place would be seen as a link and not
// followed. A failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns
// a value; the caller then gets a zeroed struct.
struct stat StatOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

struct InPlace {
    std::string name;
    // Such rows need root twice: to set up files with the right owners, and to become nobody for
    // the Save.
    bool asNobody;                                        // the Save runs as the user nobody
    std::function<std::string(const TempDir&)> make;      // makes the target, returns it
    std::function<std::vector<std::string>(const TempDir&)> others;  // other names of the target, that see the new bytes
};

void PrintTo(const InPlace& row, std::ostream* os) { *os << row.name; }

class SaveInPlace : public Flows, public testing::WithParamInterface<InPlace> {};

TEST_P(SaveInPlace, RewritesTheTargetItselfWhereARenameWouldBreakWhatTheUserHas)
{
    const Bytes image = Image('2', 65536);
    OpenToSave(image, IPL_V2_OK);
    // Checked before make runs, because make itself may call chown, which an ordinary user is
    // refused.
    if (GetParam().asNobody && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder or the file to another user";
    const std::string target = GetParam().make(m_out);
    const struct stat before = StatOf(target);
    // Listed after make, so the other hard link and the subfolders belong to the expected state,
    // and a leftover temporary file in a subfolder is noticed too.
    const std::vector<std::string> names = testutil::EntriesBelow(m_out.Path());
    {
        // Just the Save runs as nobody; the stat calls and reads around it are made outside this
        // block.
        std::optional<testutil::ScopedNobody> user;
        if (GetParam().asNobody && !user.emplace().Ok())
            GTEST_SKIP() << "cannot become the user nobody";
        Save(target);
    }
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_TRUE(TakeBoxes().empty());
    const struct stat after = StatOf(target);
    // A rename would put another inode under the name. The same inode number, with the link count,
    // owner, group and mode below, shows that the bytes were written into the existing file.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, not a new one under its name";
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V2_OK));
    // Another hard link names the same inode, so it must show the new bytes without being saved
    // to.
    for (const std::string& other : GetParam().others(m_out))
        EXPECT_EQ(ReadBytes(other), cases::Repaired(image, IPL_V2_OK)) << other;
    EXPECT_EQ(testutil::EntriesBelow(m_out.Path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SaveInPlace,
    testing::Values(
        InPlace{"writable_file_in_a_folder_that_takes_no_new_file", true,
                [](const TempDir& out) {
                    // At 70000 bytes the old file is longer than the 65536-byte image, so
                    // rewriting in place must also cut the file: without that, 4464 old bytes
                    // would stay at the end.
                    const std::string target = out.Write("locked/target.xdf", Bytes(70000, 0x11));
                    // Anyone may write into the file, while the folder's 0755 below stops nobody
                    // from creating or renaming a name beside it. Writing in place is the one way
                    // left.
                    fs::permissions(target, fs::perms(0666));
                    fs::permissions(out / "locked", fs::perms(0755));  // root's: nobody may not add a file
                    return target;
                },
                [](const TempDir&) { return std::vector<std::string>{}; }},
        InPlace{"file_with_another_hard_link", false,
                [](const TempDir& out) {
                    const std::string target = out.Write("target.xdf", Bytes(100, 0x22));
                    fs::create_directory(out / "elsewhere");
                    // Both names share one inode. Replacing the target by a rename would split
                    // them and leave same.xdf with the old bytes.
                    fs::create_hard_link(target, out / "elsewhere/same.xdf");
                    return target;
                },
                [](const TempDir& out) { return std::vector<std::string>{out / "elsewhere/same.xdf"}; }},
        InPlace{"another_users_file", true,
                [](const TempDir& out) {
                    // The folder is nobody's, the file root's: a new file would be nobody's.
                    fs::create_directory(out / "shared");
                    // As owner of the folder, nobody could create a file and rename it over the
                    // target, so the rename would succeed and quietly change the owner from root
                    // to nobody.
                    EXPECT_EQ(::chown((out / "shared").c_str(), NOBODY, NOBODY), 0);
                    const std::string target = out.Write("shared/target.xdf", Bytes(100, 0x33));
                    fs::permissions(target, fs::perms(0666));
                    return target;
                },
                [](const TempDir&) { return std::vector<std::string>{}; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Flows, AReplacedFileKeepsItsOwnerAndEveryModeBit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user and every mode bit";
    const Bytes image = Image('1', 4096);
    OpenToSave(image, IPL_V1_OK);
    // The modes cover set-user-ID (04755), set-group-ID (02750), both (06711) and the sticky bit
    // (01644).
    for (const mode_t mode : {04755, 02750, 06711, 01644}) {
        SCOPED_TRACE(mode);
        const std::string target = m_out.Write("target.xdf", Bytes(10, 0x44));
        // The owner is set before the mode: Linux clears the set-user-ID and set-group-ID bits of
        // an executable file on chown, so in the other order 04755 would end as 0755.
        ASSERT_EQ(::chown(target.c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        // The old file still holds its inode while a replacement is written beside it, so the new
        // file cannot be given the same number and the comparison below is sound.
        const ino_t old = StatOf(target).st_ino;
        Save(target);
        EXPECT_EQ(TakeLines(), SAVED);
        const struct stat after = StatOf(target);
        EXPECT_NE(after.st_ino, old) << "replaced by a rename";
        // The mask drops the file type bits that st_mode also carries and keeps the twelve mode
        // bits.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, NOBODY);
        EXPECT_EQ(after.st_gid, NOBODY);
        EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V1_OK));
        EXPECT_EQ(m_out.Names(), std::vector<std::string>{"target.xdf"});
    }
}

// What goes wrong after the bytes are written is reported with its reason.
TEST_F(Flows, WhatFailsAfterTheWritingIsReportedWithItsReason)
{
    const Bytes image = Image('2', 65536);
    OpenToSave(image, IPL_V2_OK);
    const Bytes old(1000, 0x55);
    const Bytes repaired = cases::Repaired(image, IPL_V2_OK);
    const struct {
        const char* name;
        void (*plan)(FaultyCalls& calls);
        // Pieces of text expected in the one report. The temporary file's name has a part the test
        // cannot know, so the last row gives the text before it and the text after it as separate
        // pieces.
        std::vector<std::string> reasons;
        // Refers to old or repaired above, which outlive the table. The folder is flushed once the
        // new file has its name, so that row expects the repaired bytes although an error is
        // reported; the other two fail earlier and expect the old ones.
        const Bytes& after;
        std::size_t temporaries;  // left beside the target
    } rows[] = {
        {"the folder's flush", [](FaultyCalls& calls) { calls.Fail(Sys::fsync, 2, EIO); }, {"Input/output error"},
         repaired, 0},
        {"the mode of the replaced file", [](FaultyCalls& calls) { calls.Fail(Sys::fchmod, 1, EROFS); },
         {"Read-only file system"}, old, 0},
        {"a temporary file that cannot be removed",
         [](FaultyCalls& calls) {
             // Makes the Save use a temporary file with a name. The rename then fails, and so does
             // the removal that follows, so the report must give both reasons and the file stays
             // behind.
             calls.RefuseUnnamedFiles();
             calls.Fail(Sys::renameat2, 1, EXDEV);
             calls.Fail(Sys::unlinkat, 1, EACCES);
         },
         {"Invalid cross-device link", "一時ファイル「" + m_out.Path() + "/.kestrin-save-", "」を削除できませんでした。 (Permission denied)"},
         old, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written anew for each row, because the first row leaves the repaired image in the
        // target.
        const std::string target = m_out.Write("target.xdf", old);
        {
            // The faults are confined to this block, so the checks and the clean-up below work
            // with the real calls.
            FaultyCalls calls;
            row.plan(calls);
            Save(target);
        }
        ExpectOneErrorReport(target, row.reasons);
        EXPECT_TRUE(TakeLines().empty());
        EXPECT_EQ(ReadBytes(target), row.after);
        const std::vector<std::string> temporaries = testutil::TemporaryNamesIn(m_out.Path());
        EXPECT_EQ(temporaries.size(), row.temporaries);
        // Removes what the failed removal left, so that no row starts with another row's temporary
        // file.
        for (const std::string& name : temporaries)
            fs::remove(m_out / name);
    }
}

// A tmpfs smaller than the image: the disk fills up part-way.
TEST_F(Flows, SaveOnAFullDiskLeavesTheTargetAsItWasAndNoPart)
{
    // The disk holds 256 KiB and the image is 512 KiB, so the save cannot fit even when the disk
    // is empty. Where such a disk cannot be had, the test is skipped.
    testutil::SmallTmpfs disk(256 << 10);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Reason();
    const Bytes image = Image('1', 512 << 10);
    OpenToSave(image, IPL_V1_OK);
    const Bytes old(10000, 0x66);
    const struct {
        const char* name;
        bool replacing;
        bool linked;  // another hard link: rewritten in place, which must fail before its first byte
    } rows[] = {{"a new file", false, false}, {"over a file", true, false}, {"over a file with another hard link", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = disk / "target.xdf";
        std::vector<std::string> names;
        if (row.replacing) {
            testutil::WriteBytes(target, old);
            names.push_back("target.xdf");
        }
        if (row.linked) {
            // With a second link the target is rewritten in place. No other copy of the old bytes
            // exists on that path, so running out of space half-way would lose them.
            ASSERT_EQ(::link(target.c_str(), (disk / "other.xdf").c_str()), 0);
            // Put in front because the listing below is compared in order, and other.xdf sorts
            // before target.xdf.
            names.insert(names.begin(), "other.xdf");
        }
        Save(target);
        // The report must hold both the program's own sentence about too little free space and the
        // system's text for ENOSPC.
        ExpectOneErrorReport(target, {"ディスクの空き容量が足りません。", "No space left on device"});
        EXPECT_TRUE(TakeLines().empty());
        // For a new file the expected list is empty: neither the target nor a part of it may
        // remain.
        EXPECT_EQ(testutil::NamesIn(disk.Path()), names);
        if (row.replacing) {
            EXPECT_EQ(ReadBytes(target), old);
        }
        // The rows share one small disk, so each must give its names and space back before the
        // next.
        for (const std::string& name : names)
            fs::remove(disk / name);
    }
}

}  // namespace
