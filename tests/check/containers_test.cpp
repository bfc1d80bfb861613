// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check on DIM and D88 images: the shared table of container cases
// through the real program, what the lines and explanations say of a
// container, and the names a search takes.
#include "container_cases.h"
#include "support.h"

#include <nlohmann/json.hpp>

#include <map>

namespace checktest {
namespace {

using nlohmann::json;

std::string FormatName(ContainerChoice format)
{
    switch (format) {
    case ContainerChoice::Auto: return "auto";
    case ContainerChoice::Raw: return "raw";
    case ContainerChoice::Dim: return "dim";
    case ContainerChoice::D88: return "d88";
    }
    return "";
}

// One run for each reading: every case gets its container, offset and
// verdict, or its error, exit bit 4 and no copy; every copy is its input
// with only the boot sector's 36 bytes restored, and the run goes on.
TEST(Containers, EachCaseGetsItsContainerOffsetVerdictAndRepairOrItsError)
{
    std::map<ContainerChoice, std::vector<const cases::ContainerCase*>> byFormat;
    for (const cases::ContainerCase& c : cases::AllContainerCases())
        byFormat[c.format].push_back(&c);
    ASSERT_EQ(byFormat.size(), 4u);

    for (const auto& [format, group] : byFormat) {
        SCOPED_TRACE(FormatName(format));
        TempDir in;
        TempDir out;
        std::map<std::string, const cases::ContainerCase*> byPath;
        std::vector<std::string> args{"--json", "-o", out.Path(), "--format", FormatName(format)};
        for (const cases::ContainerCase* c : group) {
            const std::string path = in / c->FileName();
            testutil::WriteSparse(path, c->bytes);
            byPath[path] = c;
            args.push_back(path);
        }
        const Outcome run = RunProgram(args);

        int bits = 0;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), group.size()) << run.out << run.err;
        for (const std::string& line : lines) {
            const json object = json::parse(line);
            const std::string path = object.at("path");
            const cases::ContainerCase& c = *byPath.at(path);
            SCOPED_TRACE(c.name);
            EXPECT_EQ(object.at("container"), ContainerToken(c.container));
            EXPECT_EQ(object.at("size"), c.bytes.size());
            const std::string copy = out / c.FileName();
            if (!c.error.empty()) {
                bits |= 4;
                EXPECT_TRUE(object.at("verdict").is_null()) << line;
                EXPECT_TRUE(object.at("boot_offset").is_null()) << line;
                EXPECT_EQ(object.at("error_kind"), c.container == Container::Dim ? "malformed-dim" : "malformed-d88");
                EXPECT_NE(object.at("error").get<std::string>().find(c.error), std::string::npos) << line;
                EXPECT_FALSE(fs::exists(copy));
                continue;
            }
            bits |= cases::Oracle(c.verdict).exitBit;
            EXPECT_EQ(object.at("verdict"), cases::Oracle(c.verdict).token);
            EXPECT_EQ(object.at("boot_offset"), c.bootOffset);
            EXPECT_TRUE(object.at("error").is_null()) << line;
            const std::vector<BYTE> header(c.bytes.begin() + std::ptrdiff_t(c.bootOffset),
                                           c.bytes.begin() + std::ptrdiff_t(c.bootOffset) + HEADER_SIZE);
            const bool altered = c.verdict == IPL_V1_ALTERED || c.verdict == IPL_V2_ALTERED;
            EXPECT_EQ(object.at("differences").get<std::vector<int>>(), altered ? Differences(header) : std::vector<int>{});
            if (cases::Oracle(c.verdict).repairable) {
                EXPECT_EQ(object.at("output"), copy);
                EXPECT_EQ(ReadBytes(copy), cases::RepairedAt(c.bytes, c.bootOffset, c.verdict));
            } else {
                EXPECT_TRUE(object.at("output").is_null()) << line;
                EXPECT_FALSE(fs::exists(copy));
            }
            EXPECT_EQ(ReadBytes(path), c.bytes) << "the input changed";
        }
        EXPECT_EQ(run.code, bits);
        EXPECT_EQ(run.err, "");
    }
}

TEST(Containers, TheLineNamesTheContainerAndExplainTellsWhereTheBootSectorIs)
{
    TempDir in;
    const std::vector<std::string> names{"dim_2hd_whole_disk", "d88_record_1_seventh", "d88_boot_sector_deleted_mark",
                                         "raw_v1", "dim_track_0_not_stored"};
    std::vector<std::string> args{"--explain"};
    for (const std::string& name : names) {
        const cases::ContainerCase& c = cases::ContainerCaseNamed(name);
        testutil::WriteSparse(in / c.FileName(), c.bytes);
        args.push_back(in / c.FileName());
    }
    const Outcome run = RunHere(args);

    std::map<std::string, std::vector<std::string>> linesOf;  // the path's line, then its explanation
    std::string current;
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("  ", 0) != 0)
            current = fs::path(Fields(line)[0]).stem().native();
        linesOf[current].push_back(line);
    }
    const auto& dim = linesOf["dim_2hd_whole_disk"];
    ASSERT_EQ(dim.size(), 2u) << run.out;
    EXPECT_EQ(Fields(dim[0]), (std::vector<std::string>{in / "dim_2hd_whole_disk.dim", "v1-ok",
                                                        cases::Oracle(IPL_V1_OK).checkLine, "[DIM 2HD]"}));
    EXPECT_EQ(dim[1], "  boot sector at 0x100 (DIM 2HD: track 0 at 0x100, sector 1 of 8, 1024 bytes)");

    const auto& seventh = linesOf["d88_record_1_seventh"];
    ASSERT_EQ(seventh.size(), 2u) << run.out;
    EXPECT_EQ(Fields(seventh[0]).back(), "[D88 2HD]");
    EXPECT_EQ(seventh[1], "  boot sector at 0x1B20 (D88 2HD: track 0 at 0x2B0, sector 7 of 8, 1024 bytes)");

    // The differences count from the boot sector's start, and show its bytes.
    const auto& deleted = linesOf["d88_boot_sector_deleted_mark"];
    ASSERT_GE(deleted.size(), 3u) << run.out;
    EXPECT_EQ(Fields(deleted[0])[1], "v1-altered");
    EXPECT_EQ(deleted[1], "  boot sector at 0x40 (D88 2HD: track 0 at 0x30, sector 1 of 8, 1024 bytes, deleted data)");
    EXPECT_EQ(deleted[2], "  difference at 29 (0x1D) in sectors per FAT: expected 02, actual 03");

    EXPECT_EQ(linesOf["raw_v1"], (std::vector<std::string>{in / "raw_v1.xdf" + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).checkLine}));
    EXPECT_EQ(linesOf["dim_track_0_not_stored"],
              (std::vector<std::string>{in / "dim_track_0_not_stored.dim" +
                                        "\terror\tnot a valid DIM image: track 0 is not stored"}));
    EXPECT_EQ(run.code, 4 | 1);
}

TEST(Containers, ASearchTakesRawDimAndD88ImagesByTheirNamesInAnyCase)
{
    TempDir in;
    const std::vector<BYTE> image = Case("v1_intact").bytes;
    for (const char* name : {"a.xdf", "b.HDM", "c.2hd", "d.Dim", "e.D88", "f.img", "g.d88x", "h.dim.bak", "dim", "i.2HD"})
        WriteBytes(in / name, image);
    std::vector<std::string> found;
    for (const std::string& line : Lines(RunHere({"-r", in.Path()}).out))
        found.push_back(fs::path(Fields(line)[0]).filename().native());
    EXPECT_EQ(found, (std::vector<std::string>{"a.xdf", "b.HDM", "c.2hd", "d.Dim", "e.D88", "i.2HD"}));
}

TEST(Containers, AFormatIsOneOfFourReadings)
{
    TempDir in;
    const cases::ContainerCase& c = cases::ContainerCaseNamed("dim_2hs");
    WriteBytes(in / c.FileName(), c.bytes);
    for (const char* format : {"auto", "RAW", "Dim", "d88"})
        EXPECT_NE(RunHere({"--format", format, in / c.FileName()}).code, 64) << format;
    const Outcome bad = RunHere({"--format", "xdf", in / c.FileName()});
    EXPECT_EQ(bad.code, 64);
    EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace checktest
