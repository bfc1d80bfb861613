// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Faults of the file system made on purpose through the file layer's table of
// calls: a failed copy never leaves a file behind nor damages the one it
// would replace, and a check reads no more than the header.
#include "support.h"

#include "faulty_calls.h"
#include "pending_file.h"

#include <cstring>
#include <mutex>
#include <set>

namespace checktest {
namespace {

using testutil::FaultyCalls;
using testutil::Sys;

const platform::FileCalls& Real() { return platform::RealFileCalls(); }

// The copies made without a name, by every thread that copies.
std::mutex g_copiesLock;
std::set<int> g_copies;

int OpenAtNotingCopy(int folder, const char* path, int flags, mode_t mode)
{
    const int fd = Real().openat(folder, path, flags, mode);
    if ((flags & O_TMPFILE) == O_TMPFILE && fd >= 0) {
        const std::lock_guard lock(g_copiesLock);
        g_copies.insert(fd);
    }
    return fd;
}

int CloseNotingCopy(int fd)
{
    {
        const std::lock_guard lock(g_copiesLock);
        g_copies.erase(fd);  // the number may come back as an image's
    }
    return Real().close(fd);
}

ssize_t ReadFlippingCopy(int fd, void* buffer, size_t count, off_t offset)
{
    const ssize_t n = Real().pread(fd, buffer, count, offset);
    const std::lock_guard lock(g_copiesLock);
    if (g_copies.contains(fd) && offset == 0 && n > 100)
        static_cast<BYTE*>(buffer)[100] ^= 0xFF;
    return n;
}

// The link that names a copy fails; those that name it for a moment before a rename pass.
int LinkFailingUnderItsName(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (!platform::IsTemporaryName(to)) {
        errno = EXDEV;
        return -1;
    }
    return Real().linkat(fromFolder, from, toFolder, to, flags);
}

struct Fault {
    const char* name;
    void (*plan)(FaultyCalls& calls);
    const char* reason;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

std::vector<Fault> Faults()
{
    return {
        // Part of the copy gets out before the disk is full, in the kernel's copy and in plain writes.
        {"disk_full",
         [](FaultyCalls& calls) {
             for (const Sys sys : {Sys::copy_file_range, Sys::pwrite, Sys::write}) {
                 calls.Limit(sys, 4096);
                 calls.FailFrom(sys, 2, ENOSPC);
             }
         },
         "No space left on device"},
        {"flush", [](FaultyCalls& calls) { calls.FailFrom(Sys::fsync, 1, EIO); }, "Input/output error"},
        // A new copy's link, and the rename that puts a copy over the file it replaces.
        {"rename",
         [](FaultyCalls& calls) {
             calls.PassTo().linkat = &LinkFailingUnderItsName;
             calls.FailFrom(Sys::renameat2, 1, EXDEV);
         },
         "Invalid cross-device link"},
        {"read_back",
         [](FaultyCalls& calls) {
             calls.PassTo().openat = &OpenAtNotingCopy;
             calls.PassTo().close = &CloseNotingCopy;
             calls.PassTo().pread = &ReadFlippingCopy;
         },
         "did not read back as the repair"},
    };
}

class FailedCopy : public testing::TestWithParam<Fault> {};

TEST_P(FailedCopy, LeavesNoFileAndTheReplacedFileAsItWas)
{
    TempDir in;
    TempDir out;
    const cases::IplCase& c = Case("v2_with_image");
    WriteBytes(in / "new.xdf", c.bytes);
    WriteBytes(in / "old.xdf", c.bytes);
    const std::vector<BYTE> before(300, 0x5A);
    WriteBytes(out / "old.xdf", before);

    Outcome run;
    {
        FaultyCalls faulty;
        GetParam().plan(faulty);
        g_copies.clear();
        run = RunHere({"-o", out.Path(), "--force", in / "new.xdf", in / "old.xdf"});
    }
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (const std::string& line : lines) {
        EXPECT_EQ(Fields(line)[1], "v2-ok") << line;
        EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
        EXPECT_EQ(line.find("\twritten "), std::string::npos) << line;
    }
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(EntriesBelow(out.Path()), std::vector<std::string>{"old.xdf"});
    EXPECT_EQ(ReadBytes(out / "old.xdf"), before);
    EXPECT_EQ(ReadBytes(in / "new.xdf"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedCopy, testing::ValuesIn(Faults()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, ReadsOnlyTheHeaderOfAnImage)
{
    TempDir in;
    for (const char* name : {"v2_with_image", "v1_altered_with_image", "v3_with_image", "unknown_with_image"})
        WriteBytes(in / (std::string(name) + ".xdf"), Case(name).bytes);
    FaultyCalls counting;
    const Outcome run = RunHere({"-r", "--json", in.Path()});
    EXPECT_EQ(Lines(run.out).size(), 4u);
    // One read of the longest container header (0x2B0 bytes) each: it holds
    // the header of a raw image and tells that it is not a DIM or D88 image.
    EXPECT_EQ(counting.Bytes(Sys::read), 4u * 0x2B0);
    EXPECT_EQ(counting.Calls(Sys::read), 4);
}

}  // namespace
}  // namespace checktest
