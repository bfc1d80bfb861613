// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// An image that another program cuts, grows, rewrites, replaces or removes
// while it is open: each operation of the image file object reads the open
// file afresh, and what it leaves is always consistent. A file replaced under
// its name or removed is no longer the open file, which goes on being read.
#include "ipl_cases.h"
#include "test_support.h"
#include "xdf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using testutil::Pattern;
using testutil::TempDir;
using testutil::WriteBytes;

constexpr std::size_t IMAGE_SIZE = 4096;

std::vector<BYTE> Original() { return testutil::Image('1', IMAGE_SIZE); }

std::vector<BYTE> Grown() { return cases::Resized(Original(), IMAGE_SIZE + 3000, 0x77); }
std::vector<BYTE> Cut(std::size_t size) { return cases::Resized(Original(), size); }
// Another image, of another length, that starts with 60 3C.
std::vector<BYTE> Version3() { return cases::With(cases::Resized(cases::Header('2'), 2000, 0x3C), 1, 0x3C); }

struct Change {
    const char* name;
    void (*apply)(const TempDir& dir, const std::string& path);
    // Between classification and load: the bytes then loaded, empty for nothing.
    std::vector<BYTE> (*loaded)();
    // Between load and header restore: the digit written and whether the image stays loaded.
    BYTE digit;
    bool staysLoaded;
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

const Change g_changes[] = {
    {"cut_to_100_bytes", [](const TempDir&, const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); },
     [] { return Cut(100); }, '1', true},
    {"cut_below_the_header",
     [](const TempDir&, const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 20), 0); },
     [] { return std::vector<BYTE>{}; }, '0', false},
    {"grown", [](const TempDir&, const std::string& path) { WriteBytes(path, Grown()); }, Grown, '1', true},
    // The same file emptied and written again, as an editor that saves in place does.
    {"rewritten_in_place_as_version_3", [](const TempDir&, const std::string& path) { WriteBytes(path, Version3()); },
     Version3, '3', false},
    // A new file renamed over the name, as an editor that saves safely does.
    {"replaced_under_its_name",
     [](const TempDir& dir, const std::string& path) {
         WriteBytes((dir / "new.xdf"), Version3());
         ASSERT_EQ(std::rename((dir / "new.xdf").c_str(), path.c_str()), 0);
     },
     Original, '1', true},
    {"removed", [](const TempDir&, const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, Original, '1',
     true},
};

class ChangedWhileOpen : public testing::TestWithParam<Change> {
protected:
    void SetUp() override
    {
        WriteBytes(m_path, Original());
        ASSERT_TRUE(m_file.Open(m_path.c_str(), CFile::modeRead | CFile::shareDenyNone));
        ASSERT_EQ(m_file.ClassifyIpl(), IPL_V1_OK);
    }

    TempDir m_dir;
    std::string m_path = (m_dir / "image.xdf");
    CXdfFile m_file;
};

TEST_P(ChangedWhileOpen, BetweenClassificationAndLoad)
{
    GetParam().apply(m_dir, m_path);
    const std::vector<BYTE> expected = GetParam().loaded();
    const std::uint32_t read = m_file.LoadImage();
    ASSERT_EQ(m_file.GetImageLength(), std::int32_t(expected.size()));
    if (expected.empty()) {
        EXPECT_LT(read, std::uint32_t(HEADER_SIZE));
        return;
    }
    EXPECT_EQ(read, expected.size());
    std::vector<BYTE> copy(expected.size());
    EXPECT_EQ(m_file.CopyImage(copy.data(), 0, std::int32_t(copy.size())), std::int32_t(copy.size()));
    EXPECT_EQ(copy, expected);
}

// The copy keeps the bytes of the load; only the digit comes from the file as it reads now.
TEST_P(ChangedWhileOpen, BetweenLoadAndHeaderRestore)
{
    const std::vector<BYTE> original = Original();
    ASSERT_EQ(m_file.LoadImage(), IMAGE_SIZE);
    std::vector<BYTE> copy(IMAGE_SIZE);
    m_file.CopyImage(copy.data(), 0, std::int32_t(IMAGE_SIZE));
    GetParam().apply(m_dir, m_path);

    EXPECT_EQ(m_file.RestoreHeader(copy.data(), 0, m_file.GetHeaderSize()), HEADER_SIZE);
    std::vector<BYTE> expected = original;
    const IplHeader header = g_iplHeader;
    std::copy(header.begin(), header.end(), expected.begin());
    expected[VERSION_DIGIT_OFFSET] = GetParam().digit;
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(m_file.GetImageLength(), GetParam().staysLoaded ? std::int32_t(IMAGE_SIZE) : 0);
    EXPECT_EQ(m_file.GetPosition(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileOpen, testing::ValuesIn(g_changes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
