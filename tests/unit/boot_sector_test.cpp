// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Finding the boot sector of raw, DIM and D88 images: the shared table of
// container cases read from memory and from files, and how little of a file
// is read to do it.
#include "boot_sector.h"
#include "container_cases.h"
#include "faulty_calls.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <variant>

namespace {

using testutil::FaultyCalls;
using testutil::Sys;

void ExpectDisk(const cases::ContainerCase& c, CImageBytes& image, const BootSectorSearch& found)
{
    if (!c.error.empty()) {
        const auto* error = std::get_if<ContainerError>(&found);
        ASSERT_NE(error, nullptr) << "found a boot sector at " << std::get<BootSector>(found).offset;
        EXPECT_EQ(error->container, c.container);
        EXPECT_NE(error->what.find(c.error), std::string::npos) << error->what;
        return;
    }
    const auto* boot = std::get_if<BootSector>(&found);
    ASSERT_NE(boot, nullptr) << std::get<ContainerError>(found).what;
    EXPECT_EQ(boot->container, c.container);
    EXPECT_EQ(boot->disk, c.disk);
    EXPECT_EQ(boot->offset, c.bootOffset);
    EXPECT_EQ(boot->sectorIndex, c.sectorIndex);
    EXPECT_EQ(boot->sectors, c.sectors);
    EXPECT_EQ(boot->sectorSize, c.sectorSize);
    EXPECT_EQ(boot->deleted, c.deleted);
    const std::span<const BYTE> header = image.At(boot->offset, HEADER_SIZE);
    EXPECT_EQ(DecideIpl(header), c.verdict);
}

BootSectorSearch FirstDisk(CImageBytes& image)
{
    DiskSearch found;
    FindBootSectors(image, found);
    return found.disks.front();
}

// Each disk as the case says, and a note of the reading exactly where the case expects one.
void ExpectCase(const cases::ContainerCase& c, CImageBytes& image)
{
    DiskSearch found;
    FindBootSectors(image, found, c.format);
    ASSERT_EQ(found.disks.size(), 1 + c.laterDisks.size());
    ExpectDisk(c, image, found.disks[0]);
    std::vector<std::string> notes;
    if (!found.note.empty())
        notes.push_back(found.note);
    for (std::size_t i = 0; i < found.disks.size(); ++i) {
        SCOPED_TRACE("disk " + std::to_string(i + 1));
        if (const auto* boot = std::get_if<BootSector>(&found.disks[i]))
            notes.insert(notes.end(), boot->notes.begin(), boot->notes.end());
        if (i == 0)
            continue;
        const cases::LaterDisk& later = c.laterDisks[i - 1];
        if (!later.error.empty()) {
            const auto* error = std::get_if<ContainerError>(&found.disks[i]);
            ASSERT_NE(error, nullptr);
            EXPECT_NE(error->what.find(later.error), std::string::npos) << error->what;
            continue;
        }
        const auto* boot = std::get_if<BootSector>(&found.disks[i]);
        ASSERT_NE(boot, nullptr) << std::get<ContainerError>(found.disks[i]).what;
        EXPECT_EQ(boot->offset, later.bootOffset);
        EXPECT_EQ(DecideIpl(image.At(boot->offset, HEADER_SIZE)), later.verdict);
    }
    if (c.readingNote.empty())
        EXPECT_EQ(notes, std::vector<std::string>{});
    else
        EXPECT_TRUE(std::ranges::any_of(notes, [&](const std::string& note) {
            return note.find(c.readingNote) != std::string::npos;
        })) << testing::PrintToString(notes);
}

// One test over the whole table, so that the table's images are built only
// in the process that runs it.
TEST(ContainerTable, EveryCaseFromMemoryAndFromAFile)
{
    const testutil::TempDir folder;
    for (const cases::ContainerCase& c : cases::ContainerCases()) {
        SCOPED_TRACE(c.name);
        CMemoryBytes memory(c.bytes);
        ExpectCase(c, memory);

        const std::string path = folder / c.FileName();
        testutil::WriteSparse(path, c.bytes);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        CFileBytes image(file);
        ExpectCase(c, image);
    }
}

// One read of the longest container header finds a raw or DIM image's boot
// sector; a D88 image costs one more, of track 0.
TEST(ContainerReads, AreFewAndSmall)
{
    const struct {
        std::string name;
        int reads;
        std::uint64_t bytes;
        int seeks;
    } expected[] = {
        {"raw_v1", 1, 0x2B0, 0},
        {"raw_blank", 1, 0x2B0, 0},
        {"dim_2hd_whole_disk", 1, 0x2B0, 0},
        {"d88_2hd_whole_disk_1024", 2, 0x2B0 + 8 * (16 + 1024), 0},
        {"d88_short_table", 2, 0x30 + 8 * (16 + 1024), 0},
        {"d88_track_0_after_track_1", 2, 0x2B0 + 8 * (16 + 1024), 1},
    };
    const testutil::TempDir folder;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const cases::ContainerCase& c = cases::ContainerCaseNamed(e.name);
        const std::string path = folder / c.FileName();
        testutil::WriteSparse(path, c.bytes);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        FaultyCalls counting;
        CFileBytes image(file);
        image.Reset();
        const BootSectorSearch found = FirstDisk(image);
        ASSERT_TRUE(std::holds_alternative<BootSector>(found));
        EXPECT_EQ(image.At(std::get<BootSector>(found).offset, HEADER_SIZE).size(), std::size_t(HEADER_SIZE));
        EXPECT_EQ(counting.Calls(Sys::read), e.reads);
        EXPECT_EQ(counting.Bytes(Sys::read), e.bytes);
        EXPECT_EQ(counting.Calls(Sys::lseek), e.seeks);
        EXPECT_LE(counting.Calls(Sys::fstat), 1) << "the length is asked once at most";
    }
}

// A read that fails reaches the caller as the file layer's error; a file that
// ends sooner than its length said is an error of its container, never a
// read past what was read.
TEST(ContainerReads, FailuresAndShortFilesAreReportedNotRead)
{
    const testutil::TempDir folder;
    const cases::ContainerCase& d88 = cases::ContainerCaseNamed("d88_track_0_after_track_1");
    const std::string path = folder / d88.FileName();
    testutil::WriteBytes(path, d88.bytes);
    for (int nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        FaultyCalls faults;
        faults.Fail(Sys::read, nth, EIO);
        CFileBytes image(file);
        EXPECT_THROW(FirstDisk(image), CFileException);
    }
    for (const std::size_t cut : {std::size_t(0x28), std::size_t(0x2B0 + 100)}) {
        SCOPED_TRACE(cut);
        testutil::WriteBytes(path, d88.bytes);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        CFileBytes image(file);
        ASSERT_EQ(image.Length(), d88.bytes.size());
        ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);  // cut after its length was taken
        const BootSectorSearch found = FirstDisk(image);
        ASSERT_TRUE(std::holds_alternative<ContainerError>(found));
        EXPECT_EQ(std::get<ContainerError>(found).container, Container::D88);
    }
}

TEST(ContainerNames, AreTheTokensAndNamesTheOutputUses)
{
    EXPECT_EQ(ContainerToken(Container::Raw), "raw");
    EXPECT_EQ(ContainerToken(Container::Dim), "dim");
    EXPECT_EQ(ContainerToken(Container::D88), "d88");
    EXPECT_EQ(ContainerName(Container::Raw), "");
    EXPECT_EQ(ContainerName(Container::Dim), "DIM");
    EXPECT_EQ(ContainerName(Container::D88), "D88");
}

}  // namespace
