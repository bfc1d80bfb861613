// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Every failing seek, length query and read of the image file object: the
// error reaches the caller with the system's error number and the path, and
// the object is left in the state its callers rely on.
#include "faulty_calls.h"
#include "ipl_cases.h"
#include "test_support.h"
#include "xdf_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using testutil::FaultyCalls;
using testutil::Sys;

constexpr std::int32_t IMAGE_SIZE = 512;
const std::vector<BYTE> V3_START{0x60, 0x3C};

class XdfFileFaults : public testing::Test {
protected:
    // Loads a version-1 image, then changes the file's first bytes to start.
    void Prepare(CXdfFile& file, const std::vector<BYTE>& start)
    {
        testutil::WriteBytes(m_path, cases::Resized(cases::Header('1'), IMAGE_SIZE));
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeRead | CFile::shareDenyNone));
        ASSERT_EQ(file.ClassifyIpl(), IPL_V1_OK);
        ASSERT_EQ(file.LoadImage(), std::uint32_t(IMAGE_SIZE));
        testutil::PatchBytes(m_path, 0, start);
    }

    // Counts the seeks, length queries and reads that op makes, then runs op
    // once for each of them with that one call failing, and check after each
    // failure. Returns the number of failures tried.
    int EveryFailure(const std::vector<BYTE>& start, const std::function<void(CXdfFile&)>& op,
                     const std::function<void(const CXdfFile&)>& check)
    {
        const struct {
            Sys sys;
            const char* name;
            int error;
        } kinds[] = {{Sys::lseek, "lseek", EINVAL}, {Sys::fstat, "fstat", EOVERFLOW}, {Sys::read, "read", EIO}};
        int tried = 0;
        for (const auto& kind : kinds) {
            int calls = 0;
            {
                CXdfFile file;
                Prepare(file, start);
                FaultyCalls faults;
                op(file);
                calls = faults.Calls(kind.sys);
            }
            for (int nth = 1; nth <= calls; ++nth, ++tried) {
                SCOPED_TRACE(testing::Message() << kind.name << " call " << nth << " of " << calls << " fails");
                CXdfFile file;
                Prepare(file, start);
                FaultyCalls faults;
                faults.Fail(kind.sys, nth, kind.error);
                try {
                    op(file);
                    ADD_FAILURE() << "no CFileException";
                } catch (const CFileException& e) {
                    EXPECT_EQ(e.m_lOsError, kind.error);
                    EXPECT_EQ(e.m_cause, CFileException::OsErrorToCause(kind.error));
                    EXPECT_EQ(e.m_strFileName, CString(m_path));
                }
                check(file);
            }
        }
        return tried;
    }

    testutil::TempDir m_dir;
    std::string m_path = (m_dir / "image.xdf");
};

// The file now starts with 60 3C, so a classification that got through would
// drop the image; one that fails keeps it.
TEST_F(XdfFileFaults, FailedClassificationKeepsTheLoadedImage)
{
    const int tried = EveryFailure(
        V3_START, [](CXdfFile& file) { file.ClassifyIpl(); },
        [](const CXdfFile& file) { EXPECT_EQ(file.GetImageLength(), IMAGE_SIZE); });
    EXPECT_GE(tried, 3) << "two seeks and a read";
}

TEST_F(XdfFileFaults, FailedLoadLeavesNothingLoaded)
{
    const int tried = EveryFailure(
        cases::Header('1'), [](CXdfFile& file) { file.LoadImage(); },
        [](const CXdfFile& file) { EXPECT_EQ(file.GetImageLength(), 0); });
    EXPECT_GE(tried, 3) << "a seek, a length query and a read";
}

// A file that ends before its length, as one shortened during the read does.
TEST_F(XdfFileFaults, LoadThatReadsLessThanTheLengthLoadsNothing)
{
    CXdfFile file;
    Prepare(file, cases::Header('1'));
    FaultyCalls faults;
    faults.Limit(Sys::read, 100);
    faults.ReturnZero(Sys::read, 2);
    EXPECT_EQ(file.LoadImage(), 100u);
    EXPECT_EQ(file.GetImageLength(), 0);
}

// A header restored without its version digit must not be saved, so the
// image it was meant for is dropped.
TEST_F(XdfFileFaults, FailedHeaderRestoreDropsTheImage)
{
    std::vector<BYTE> destination;
    const int tried = EveryFailure(
        cases::Header('1'),
        [&](CXdfFile& file) {
            destination.assign(HEADER_SIZE, 0xEE);
            file.RestoreHeader(destination.data(), 0, HEADER_SIZE);
        },
        [&](const CXdfFile& file) {
            EXPECT_EQ(destination, cases::Header('0'));
            EXPECT_EQ(file.GetImageLength(), 0);
        });
    EXPECT_GE(tried, 3) << "two seeks and a read";
}

}  // namespace
