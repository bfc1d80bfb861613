// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Saves that fail part-way, targets that cannot be written, and the
// permissions of a replaced file.
#include "flows.h"

#include "faulty_calls.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace uitest;
using Bytes = std::vector<BYTE>;
using testutil::FaultyCalls;
using testutil::Image;
using testutil::ReadBytes;
using testutil::Sys;
using testutil::TempDir;

// A write that fails on the way never touches the target and leaves no
// temporary file; the program goes on and the next Save succeeds.
struct SaveFailure {
    // Becomes the suffix of the test's name through the generator at the end of the instantiation,
    // so it may hold just letters, digits and underscores and must differ between rows.
    std::string name;
    std::function<void(const std::function<void()>&)> around;  // runs the Save under the fault
};

// googletest finds this by argument-dependent lookup and prints the row's name with a failure,
// instead of the raw bytes of the struct.
void PrintTo(const SaveFailure& f, std::ostream* os) { *os << f.name; }

// Runs the Save with the nth call of sys failing, every write moving at most limit bytes.
std::function<void(const std::function<void()>&)> Injected(Sys sys, int nth, int error, std::size_t limit = 0)
{
    // Captures by value, since the returned function runs long after Injected has returned. The
    // FaultyCalls object is made inside, so its plan covers this one Save and not the second Save
    // of the test.
    return [=](const std::function<void()>& save) {
        FaultyCalls calls;
        calls.Fail(sys, nth, error);
        // Rows without a limit pass the default 0 here; the flush and rename rows need the writes
        // to go through, or they would never reach the call they fail.
        calls.Limit(Sys::pwrite, limit);
        save();
    };
}

class FailingSave : public Flows, public testing::WithParamInterface<SaveFailure> {};

TEST_P(FailingSave, LeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const Bytes image = Image('2', 65536);
    OpenToSave(image, IPL_V2_OK);
    // Differs from the image in length and in content, so a target that was truncated, partly
    // written or replaced cannot compare equal.
    const Bytes before(1000, 0x11);
    const std::string target = m_out.Write("target.xdf", before);

    GetParam().around([&] { Save(target); });
    ExpectOneErrorReport(target);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(ReadBytes(target), before);
    // The whole folder is compared, so a temporary file under whatever name would show up here.
    EXPECT_EQ(m_out.Names(), std::vector<std::string>{"target.xdf"});

    // No fault is planned now and the image is not opened again: the failed Save must have kept
    // what was analysed.
    Save(target);
    EXPECT_EQ(TakeLines(), SAVED);
    EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V2_OK));
}

// The image is 65536 bytes. In the first row each write moves at most 16384, so a full save takes
// at least four; the third fails with 32768 bytes already written. The other injected rows fail
// the first call of their kind: the first write, the flush, or the rename that would put the
// finished file in place.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailingSave,
    testing::Values(SaveFailure{"disk_full_part_way", Injected(Sys::pwrite, 3, ENOSPC, 16384)},
                    SaveFailure{"write_io_error", Injected(Sys::pwrite, 1, EIO)},
                    SaveFailure{"flush_io_error", Injected(Sys::fsync, 1, EIO)},
                    SaveFailure{"rename_no_space", Injected(Sys::renameat2, 1, ENOSPC)},
                    SaveFailure{"rename_folder_gone", Injected(Sys::renameat2, 1, ENOENT)},
                    SaveFailure{"file_size_limit",
                                [](const std::function<void()>& save) {
                                    rlimit saved{};
                                    // An ASSERT that fails in here returns from this lambda alone;
                                    // the test body then still runs its checks, without a Save
                                    // having happened.
                                    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
                                    rlimit limited = saved;
                                    // Lowers the soft limit and keeps the hard one, so the old
                                    // value can be restored without privileges. A 65536-byte file
                                    // crosses 4096: the kernel cuts the write short there and
                                    // refuses the next one with EFBIG. It also sends SIGXFSZ,
                                    // whose default action ends the process, so the test can pass
                                    // just where that signal is ignored or handled.
                                    limited.rlim_cur = 4096;
                                    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
                                    save();
                                    // The limit holds for the whole process; left in place it
                                    // would make the test's second Save fail too.
                                    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
                                }}),
    [](const auto& info) { return info.param.name; });

// Targets that cannot be written get the box, and nothing changes on disk.
struct Unwritable {
    std::string name;
    // Root passes over permission bits, so a row that relies on a folder refusing new files must
    // run its Save as another user.
    bool unprivileged;
    std::function<std::string(const TempDir&)> make;  // the target chosen
};

void PrintTo(const Unwritable& u, std::ostream* os) { *os << u.name; }

class CannotCreateOutput : public Flows, public testing::WithParamInterface<Unwritable> {};

TEST_P(CannotCreateOutput, GetsTheBoxAndLeavesTheFolderAsItWas)
{
    OpenToSave(Image('1', 4096), IPL_V1_OK);
    // The target is made before the listings are taken and before the user is changed: its own
    // files then count as already there, and the setup still has the rights it needs.
    const std::string target = GetParam().make(m_out);
    const std::vector<std::string> names = m_out.Names();
    const std::vector<std::string> files = testutil::EntriesBelow(m_out.Path());
    // A folder or a path that does not exist reads as empty, so one comparison serves all rows,
    // also the one whose target must not come into being.
    const auto contents = [&target] { return fs::is_regular_file(target) ? ReadBytes(target) : Bytes{}; };
    const Bytes before = contents();
    // Taken before the Save, because the box is expected to record this same title while it is up.
    const std::string title = Title();
    {
        // Stays empty for rows that keep the current user. The inner block ends the change of user
        // right after the Save, before the folder is listed and read again.
        std::optional<testutil::ScopedNobody> user;
        if (GetParam().unprivileged && !user.emplace().Ok())
            GTEST_SKIP() << "running as root and cannot become an unprivileged user to be refused";
        Save(target);
    }
    // Compares the full list, so a second box would fail the test as well as a wrong text,
    // caption, type or title.
    EXPECT_EQ(TakeBoxes(), (std::vector<Box>{{CANNOT_CREATE_OUTPUT, ERROR_CAPTION, MB_OK, title}}));
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(m_out.Names(), names);
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(testutil::EntriesBelow(m_out.Path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CannotCreateOutput,
    testing::Values(Unwritable{"read_only_file", false,
                               [](const TempDir& f) {
                                   const std::string path = f.Write("read-only.xdf", Bytes(100, 0x22));
                                   // Mode 0444: no write bit for anyone. This row runs its Save as
                                   // whoever runs the tests.
                                   fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                                             fs::perms::others_read);
                                   return path;
                               }},
                    Unwritable{"folder", false, [](const TempDir& f) { return f.Folder("folder.xdf"); }},
                    Unwritable{"protected_folder", true,
                               [](const TempDir& f) {
                                   // Mode 0711 lets other users pass through the outer folder, so
                                   // the refusal comes from the inner folder and not from a path
                                   // that cannot be reached.
                                   fs::permissions(f.Path(), fs::perms::owner_all | fs::perms::group_exec |
                                                                 fs::perms::others_exec);
                                   const std::string folder = f.Folder("locked");
                                   // Mode 0555: the folder can be listed and entered, but no name
                                   // can be added to it.
                                   fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                                               fs::perms::group_read | fs::perms::group_exec |
                                                               fs::perms::others_read | fs::perms::others_exec);
                                   return folder + "/new.xdf";
                               }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Flows, ReplacedFileKeepsItsPermissions)
{
    const Bytes image = Image('2', 4096);
    OpenToSave(image, IPL_V2_OK);
    using fs::perms;
    // The modes are 0600, 0626 and 0750. The second has write bits for group and others, which a
    // umask of 022 would strip from a newly created file (0626 would become 0604), so passing the
    // mode at creation is not enough. All three keep the owner's write bit, which lets the next
    // round write its old bytes over the file.
    for (const perms mode : {perms::owner_read | perms::owner_write,
                             perms::owner_read | perms::owner_write | perms::group_write | perms::others_read |
                                 perms::others_write,
                             perms::owner_all | perms::group_read | perms::group_exec}) {
        const std::string target = m_out.Write("target.xdf", Bytes(10, 0x33));
        // Set again in each round, since the file of the round before is still there with that
        // round's mode.
        fs::permissions(target, mode);
        Save(target);
        EXPECT_EQ(TakeLines(), SAVED);
        EXPECT_EQ(ReadBytes(target), cases::Repaired(image, IPL_V2_OK));
        EXPECT_EQ(fs::status(target).permissions(), mode);
        EXPECT_EQ(m_out.Names(), std::vector<std::string>{"target.xdf"});
    }
}

}  // namespace
