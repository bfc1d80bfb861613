// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The image file object on real files, including files that another program
// changes between the calls.
#include "ipl_cases.h"
#include "test_support.h"
#include "xdf_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testutil::PatchBytes;
using testutil::Pattern;
using testutil::TempDir;
using testutil::WriteBytes;

// Sharing is open because tests patch and truncate the file while m_file holds it open.
constexpr UINT READ_SHARED = CFile::modeRead | CFile::shareDenyNone;

class XdfFileTest : public testing::Test {
protected:
    // Writes bytes to a file of the given name and opens it in m_file.
    std::string OpenWith(const std::vector<BYTE>& bytes, const char* name = "image.xdf")
    {
        const std::string path = (m_dir / name);
        WriteBytes(path, bytes);
        EXPECT_TRUE(m_file.Open(path.c_str(), READ_SHARED)) << path;
        return path;
    }
    // Opens, classifies and loads an image, as the analysis does.
    std::string Load(const std::vector<BYTE>& image)
    {
        const std::string path = OpenWith(image);
        EXPECT_TRUE(cases::Oracle(m_file.ClassifyIpl()).repairable);
        // LoadImage returns the bytes it read, GetImageLength what is loaded. Here both are the
        // file's size; after a short read they differ.
        EXPECT_EQ(m_file.LoadImage(), image.size());
        EXPECT_EQ(m_file.GetImageLength(), std::int32_t(image.size()));
        return path;
    }

    // Declared before m_file, so that m_file is destroyed before the folder its file lies in is
    // removed.
    TempDir m_dir;
    CXdfFile m_file;
};

TEST_F(XdfFileTest, NewObjectHasNothingToCopy)
{
    std::vector<BYTE> destination(64, 0xEE);
    EXPECT_EQ(m_file.GetImageLength(), 0);
    EXPECT_EQ(m_file.CopyImage(destination.data(), 0, 64), 0);
    EXPECT_EQ(destination, std::vector<BYTE>(64, 0xEE));
    EXPECT_EQ(m_file.GetHeaderSize(), HEADER_SIZE);
}

// Every boot sector of the shared table, as a whole file, after another image
// was loaded: the verdict, whether that image is dropped, and the repair.
class XdfFileCases : public XdfFileTest, public testing::WithParamInterface<cases::IplCase> {};

TEST_P(XdfFileCases, ClassifiesLoadsAndRepairs)
{
    const cases::IplCase& c = GetParam();
    const std::vector<BYTE> previous = testutil::Image('1', 100);
    Load(previous);

    OpenWith(c.bytes, "case.xdf");
    EXPECT_EQ(m_file.GetImageLength(), 100) << "opening another file keeps the loaded image";
    // Moves off the start, so that classification has to seek back by itself before reading and
    // again before it returns.
    m_file.Seek(LONGLONG(c.bytes.size() / 2), CFile::begin);
    EXPECT_EQ(m_file.ClassifyIpl(), c.verdict);
    EXPECT_EQ(m_file.GetPosition(), 0u);
    if (!cases::Oracle(c.verdict).repairable) {
        EXPECT_EQ(m_file.GetImageLength(), 0);
        return;
    }
    EXPECT_EQ(m_file.GetImageLength(), 100) << "the previous image stays until the next load";

    const auto size = std::int32_t(c.bytes.size());
    EXPECT_EQ(m_file.LoadImage(), c.bytes.size());
    ASSERT_EQ(m_file.GetImageLength(), size);
    std::vector<BYTE> copy(c.bytes.size(), 0xEE);
    EXPECT_EQ(m_file.CopyImage(copy.data(), 0, size), size);
    // The header goes over the finished copy; in the other order CopyImage would put the file's
    // own header back.
    EXPECT_EQ(m_file.RestoreHeader(copy.data(), 0, m_file.GetHeaderSize()), HEADER_SIZE);
    EXPECT_EQ(copy, cases::Repaired(c.bytes, c.verdict));
    // RestoreHeader classifies the file again; the file is unchanged, so the verdict is still
    // repairable and the image stays loaded.
    EXPECT_EQ(m_file.GetImageLength(), size);
}

INSTANTIATE_TEST_SUITE_P(Cases, XdfFileCases, testing::ValuesIn(cases::IplCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(XdfFileTest, LoadOfAFileCutAfterClassificationLoadsNothing)
{
    for (const off_t cut : {35, 20, 0}) {
        SCOPED_TRACE(cut);
        const std::string path = Load(testutil::Image('1', 1024));
        ASSERT_EQ(m_file.ClassifyIpl(), IPL_V1_OK);
        ASSERT_EQ(::truncate(path.c_str(), cut), 0);
        // The return value alone does not tell a load from a failure: a cut to 35 returns 35, yet
        // nothing is loaded, not even the image from before.
        EXPECT_EQ(m_file.LoadImage(), std::uint32_t(cut));
        EXPECT_EQ(m_file.GetImageLength(), 0);
    }
}

TEST_F(XdfFileTest, CopyImageCutsTheCountToWhatFollowsTheOffset)
{
    const std::vector<BYTE> image = testutil::Image('1', 1024);
    Load(image);
    // Offset 100 leaves 924 of 1024 bytes, so a count of 1024 copies 924. An offset at the very
    // end copies 0 and is no error.
    const struct {
        std::int32_t offset, count, copied;
    } rows[] = {
        {0, 1024 + 10, 1024},
        {100, 1024, 1024 - 100},
        {0, 36, 36},
        {1024, 5, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset << " count " << row.count);
        // The 8 bytes past the count and the filler 0xEE show a write beyond the bytes reported as
        // copied.
        std::vector<BYTE> destination(std::size_t(row.count) + 8, 0xEE);
        EXPECT_EQ(m_file.CopyImage(destination.data(), row.offset, row.count), row.copied);
        std::vector<BYTE> expected(image.begin() + row.offset, image.begin() + row.offset + row.copied);
        expected.resize(destination.size(), 0xEE);
        EXPECT_EQ(destination, expected);
    }
}

TEST_F(XdfFileTest, RestoreHeaderWritesAtMostTheHeader)
{
    std::vector<BYTE> image = testutil::Image('1', 512);
    // Built with '1', the image is taken for version 2 by this first byte, so the restored digit
    // follows the file's first bytes and not the digit it was built with.
    image[0] = 0xE9;
    Load(image);
    const IplHeader restored = RestoredHeader(IPL_V2_ALTERED);
    ASSERT_EQ(restored[VERSION_DIGIT_OFFSET], '2');
    for (const std::int32_t count : {36, 50}) {
        SCOPED_TRACE(count);
        // Longer than either count, so that a write of 50 bytes would show as changed filler
        // instead of running off the end.
        std::vector<BYTE> destination(64, 0xEE);
        EXPECT_EQ(m_file.RestoreHeader(destination.data(), 0, count), HEADER_SIZE);
        std::vector<BYTE> expected(restored.begin(), restored.end());
        expected.resize(destination.size(), 0xEE);
        EXPECT_EQ(destination, expected);
    }
}

TEST_F(XdfFileTest, RepairOfAnIntactHeaderChangesOnlyTheVersionText)
{
    std::vector<BYTE> image = testutil::Image('1', 2048);
    image[15] = 'x';
    image[16] = 0x00;
    image[17] = 0xFF;
    Load(image);
    std::vector<BYTE> copy(image.size());
    m_file.CopyImage(copy.data(), 0, m_file.GetImageLength());
    m_file.RestoreHeader(copy.data(), 0, m_file.GetHeaderSize());
    // Collects the offsets that differ, so one comparison shows both that the three bytes were
    // replaced and that nothing else was touched, the rest of the header included.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < image.size(); ++i)
        if (copy[i] != image[i])
            changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<std::size_t>{15, 16, 17}));
}

// The digit comes from the file as it reads when the header is restored.
TEST_F(XdfFileTest, RestoreHeaderClassifiesTheFileAgain)
{
    // RestoreHeader returns the full header size in all three rows, so a caller learns from
    // GetImageLength whether the image was dropped.
    const struct {
        const char* name;
        std::vector<BYTE> start;
        BYTE digit;
        bool staysLoaded;
    } rows[] = {
        {"60 3C", {0x60, 0x3C}, '3', false},
        {"E9 1C", {0xE9, 0x1C}, '2', true},
        {"zeros", {0x00, 0x00}, '0', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Load(testutil::Image('1', 4096));
        // Patched after the load, so the loaded bytes still begin as version 1; a digit of 3 can
        // come only from reading the file again.
        PatchBytes(path, 0, row.start);
        std::vector<BYTE> destination(HEADER_SIZE);
        EXPECT_EQ(m_file.RestoreHeader(destination.data(), 0, HEADER_SIZE), HEADER_SIZE);
        EXPECT_EQ(destination[VERSION_DIGIT_OFFSET], row.digit);
        EXPECT_EQ(m_file.GetImageLength(), row.staysLoaded ? 4096 : 0);
        EXPECT_EQ(m_file.GetPosition(), 0u);
    }
}

}  // namespace
