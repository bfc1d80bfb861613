// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Paths that are not images a user can read, and images too long to load.
#include "ipl_cases.h"
#include "test_support.h"
#include "xdf_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testutil::TempDir;

constexpr int OPENED = 249;

void MakeSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct RefusedPath {
    const char* name;
    // Makes the thing to open in the folder and returns its path.
    std::string (*make)(const TempDir& dir);
    int error;
    bool asOtherUser;  // opened by a user without rights on the file
};

void PrintTo(const RefusedPath& row, std::ostream* out) { *out << row.name; }

const RefusedPath g_refused[] = {
    {"missing", [](const TempDir& dir) { return (dir / "missing.xdf"); }, ENOENT, false},
    {"below_a_file",
     [](const TempDir& dir) {
         testutil::WriteBytes((dir / "file"), cases::Header('1'));
         return (dir / "file/image.xdf");
     },
     ENOTDIR, false},
    {"folder",
     [](const TempDir& dir) {
         const std::string path = (dir / "folder.xdf");
         EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
         return path;
     },
     EISDIR, false},
    // No program writes to it: an open that waits for a writer never returns.
    {"fifo",
     [](const TempDir& dir) {
         const std::string path = (dir / "fifo.xdf");
         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
         return path;
     },
     ENXIO, false},
    {"device", [](const TempDir&) { return std::string("/dev/null"); }, ENXIO, false},
    {"socket",
     [](const TempDir& dir) {
         const std::string path = (dir / "socket.xdf");
         MakeSocket(path);
         return path;
     },
     ENXIO, false},
    {"unreadable",
     [](const TempDir& dir) {
         const std::string path = (dir / "locked.xdf");
         testutil::WriteBytes(path, cases::Header('1'));
         EXPECT_EQ(::chmod(path.c_str(), 0000), 0);
         EXPECT_EQ(::chmod(dir.Path().c_str(), 0711), 0);
         return path;
     },
     EACCES, true},
};

class RefusedOpen : public testing::TestWithParam<RefusedPath> {};

// Each open runs in a child, so that one that blocks fails the test instead of hanging it.
TEST_P(RefusedOpen, ReturnsFalseWithTheReason)
{
    const RefusedPath& row = GetParam();
    TempDir dir;
    const std::string path = row.make(dir);
    const int result = testutil::RunInChild([&] {
        if (row.asOtherUser && !testutil::LeaveRoot())
            return testutil::CHILD_NOT_NOBODY;
        CXdfFile file;
        CFileException error;
        if (file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error))
            return OPENED;
        return file.IsOpen() || error.m_strFileName != CString(path) ? testutil::CHILD_FAILED : error.m_lOsError;
    });
    if (result == testutil::CHILD_NOT_NOBODY)
        GTEST_SKIP() << "running as root and cannot switch to user nobody (65534) to be refused the file";
    ASSERT_NE(result, testutil::CHILD_HUNG) << "Open blocked on " << path;
    ASSERT_NE(result, OPENED) << "Open accepted " << path;
    EXPECT_EQ(result, row.error) << "errno as the child saw it";
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedOpen, testing::ValuesIn(g_refused),
                         [](const auto& info) { return std::string(info.param.name); });

// A length that does not fit the image length must not load, nor wrap to a
// small one: 4 GiB + 36 bytes read as 32 bits is a whole 36-byte image.
class LongImage : public testing::TestWithParam<std::uint64_t> {};

TEST_P(LongImage, ClassifiesButDoesNotLoad)
{
    const std::uint64_t length = GetParam();
    TempDir dir;
    const std::string small = (dir / "small.xdf"), path = (dir / "long.xdf");
    testutil::WriteBytes(small, cases::Resized(cases::Header('1'), 100));
    testutil::WriteBytes(path, cases::Header('1'));
    if (::truncate(path.c_str(), off_t(length)) != 0)
        GTEST_SKIP() << "the temporary folder cannot hold a sparse file of " << length << " bytes";

    CXdfFile file;
    ASSERT_TRUE(file.Open(small.c_str(), CFile::modeRead | CFile::shareDenyNone));
    ASSERT_EQ(file.ClassifyIpl(), IPL_V1_OK);
    ASSERT_EQ(file.LoadImage(), 100u);
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(file.GetLength(), length);
    EXPECT_EQ(file.ClassifyIpl(), IPL_V1_OK);
    EXPECT_EQ(file.LoadImage(), 0u);
    EXPECT_EQ(file.GetImageLength(), 0);
    std::vector<BYTE> destination(HEADER_SIZE, 0xEE);
    EXPECT_EQ(file.CopyImage(destination.data(), 0, HEADER_SIZE), 0);
    EXPECT_EQ(destination, std::vector<BYTE>(HEADER_SIZE, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongImage,
                         testing::Values(std::uint64_t(INT32_MAX) + 1, (std::uint64_t(1) << 31) + HEADER_SIZE,
                                         (std::uint64_t(1) << 32) + HEADER_SIZE),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

}  // namespace
