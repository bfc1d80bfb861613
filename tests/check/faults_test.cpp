// Faults of the file system made on purpose through the file layer's table of
// calls: a failed copy never leaves a file behind nor damages the one it
// would replace, and a check reads no more than the header.
#include "support.h"

#include "faulty_calls.h"

#include <cstring>

namespace checktest {
namespace {

using testutil::FaultyCalls;
using testutil::Sys;

const platform::FileCalls& Real() { return platform::RealFileCalls(); }

int g_tempFd = -1;  // the temporary file of a copy, as opened for reading back

int OpenNotingTemp(const char* path, int flags, mode_t mode)
{
    const int fd = Real().open(path, flags, mode);
    // The temporary file of a copy is the one hidden file that is opened for reading.
    const char* slash = std::strrchr(path, '/');
    if (slash && slash[1] == '.' && (flags & O_ACCMODE) == O_RDONLY)
        g_tempFd = fd;
    return fd;
}

ssize_t ReadFlippingTemp(int fd, void* buffer, size_t count)
{
    const ssize_t n = Real().read(fd, buffer, count);
    if (fd == g_tempFd && n > 100)
        static_cast<BYTE*>(buffer)[100] ^= 0xFF;
    return n;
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
        // Part of the copy gets out before the disk is full.
        {"disk_full", [](FaultyCalls& calls) { calls.Limit(Sys::write, 4096), calls.FailFrom(Sys::write, 2, ENOSPC); },
         "No space left on device"},
        {"flush", [](FaultyCalls& calls) { calls.FailFrom(Sys::fsync, 1, EIO); }, "Input/output error"},
        {"rename", [](FaultyCalls& calls) { calls.FailFrom(Sys::rename, 1, EXDEV); }, "Invalid cross-device link"},
        {"read_back",
         [](FaultyCalls& calls) {
             calls.PassTo().open = &OpenNotingTemp;
             calls.PassTo().read = &ReadFlippingTemp;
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
        g_tempFd = -1;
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
