// Faults of the file system made on purpose through the file layer's table of
// calls: a failed copy never leaves a file behind nor damages the one it
// would replace, and a check reads no more than the header.
#include "support.h"

#include "file_calls.h"

#include <cstring>

namespace checktest {
namespace {

using platform::FileCalls;

// The calls in force while one test runs; restored afterwards.
class FaultyCalls {
public:
    explicit FaultyCalls(const FileCalls& calls) : m_calls(calls), m_saved(platform::g_fileCalls)
    {
        platform::g_fileCalls = &m_calls;
    }
    ~FaultyCalls() { platform::g_fileCalls = m_saved; }

private:
    FileCalls m_calls;
    const FileCalls* m_saved;
};

const FileCalls& Real() { return platform::RealFileCalls(); }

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

ssize_t WriteFailingLate(int fd, const void* buffer, size_t count)
{
    // Half the copy gets out before the disk is full.
    const size_t part = std::min<size_t>(count, 4096);
    if (count > 4096)
        return Real().write(fd, buffer, part);
    errno = ENOSPC;
    return -1;
}

int FsyncEio(int) { return errno = EIO, -1; }
int RenameFailing(const char*, const char*) { return errno = EXDEV, -1; }

struct Fault {
    const char* name;
    FileCalls calls;
    const char* reason;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

std::vector<Fault> Faults()
{
    FileCalls write = Real();
    write.write = &WriteFailingLate;
    FileCalls fsync = Real();
    fsync.fsync = &FsyncEio;
    FileCalls rename = Real();
    rename.rename = &RenameFailing;
    FileCalls readBack = Real();
    readBack.open = &OpenNotingTemp;
    readBack.read = &ReadFlippingTemp;
    return {
        {"disk_full", write, "No space left on device"},
        {"flush", fsync, "Input/output error"},
        {"rename", rename, "Invalid cross-device link"},
        {"read_back", readBack, "did not read back as the repair"},
    };
}

class FailedCopy : public testing::TestWithParam<Fault> {};

TEST_P(FailedCopy, LeavesNoFileAndTheReplacedFileAsItWas)
{
    TempDir in;
    TempDir out;
    const cases::IplCase& c = Case("v2_with_image");
    WriteFile(in / "new.xdf", c.bytes);
    WriteFile(in / "old.xdf", c.bytes);
    const std::vector<BYTE> before(300, 0x5A);
    WriteFile(out / "old.xdf", before);

    Outcome run;
    {
        FaultyCalls faulty(GetParam().calls);
        g_tempFd = -1;
        run = RunHere({"-o", out.path(), "--force", in / "new.xdf", in / "old.xdf"});
    }
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (const std::string& line : lines) {
        EXPECT_EQ(Fields(line)[1], "v2-ok") << line;
        EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
        EXPECT_EQ(line.find("\twritten "), std::string::npos) << line;
    }
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(FilesBelow(out.path()), std::vector<std::string>{"old.xdf"});
    EXPECT_EQ(ReadFile(out / "old.xdf"), before);
    EXPECT_EQ(ReadFile(in / "new.xdf"), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedCopy, testing::ValuesIn(Faults()),
                         [](const auto& info) { return std::string(info.param.name); });

std::uint64_t g_bytesRead = 0;

ssize_t ReadCounting(int fd, void* buffer, size_t count)
{
    const ssize_t n = Real().read(fd, buffer, count);
    if (n > 0)
        g_bytesRead += std::uint64_t(n);
    return n;
}

TEST(Check, ReadsOnlyTheHeaderOfAnImage)
{
    TempDir in;
    for (const char* name : {"v2_with_image", "v1_altered_with_image", "v3_with_image", "unknown_with_image"})
        WriteFile(in / (std::string(name) + ".xdf"), Case(name).bytes);
    FileCalls counting = Real();
    counting.read = &ReadCounting;
    g_bytesRead = 0;
    Outcome run;
    {
        FaultyCalls faulty(counting);
        run = RunHere({"-r", "--json", in.path()});
    }
    EXPECT_EQ(Lines(run.out).size(), 4u);
    EXPECT_EQ(g_bytesRead, 4u * HEADER_SIZE);
}

}  // namespace
}  // namespace checktest
