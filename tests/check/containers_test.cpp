// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// kestrin-check on DIM and D88 images: the shared table of container cases
// through the real program, what the lines and explanations say of a
// container, and the names a search takes.
#include "container_cases.h"
#include "support.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace checktest {
namespace {

using nlohmann::json;

// Gives the words that --format takes. With no default label, a compiler that warns about
// unhandled enumerators can point here when a reading is added; the last return serves values
// outside the enumeration.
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

// What a case's disk must be given: its container's error, or its offset and verdict.
struct ExpectedDisk {
    // The offset and the verdict count only while error is empty.
    std::uint64_t bootOffset;
    IplVerdict verdict;
    // Part of the message expected for a disk that cannot be read; empty for a readable one.
    std::string error;
};

// Puts the first disk, whose data stands in the case itself, in front of the later ones, so that
// index i holds disk i + 1.
std::vector<ExpectedDisk> DisksOf(const cases::ContainerCase& c)
{
    std::vector<ExpectedDisk> disks{{c.bootOffset, c.verdict, c.error}};
    for (const cases::LaterDisk& later : c.laterDisks)
        disks.push_back({later.bootOffset, later.verdict, later.error});
    return disks;
}

// One run for each reading, on four threads: every disk of every case gets
// its container, offset and verdict, or its error and exit bit 4; every copy
// is its input with only each repairable disk's 36 bytes restored, a file
// without one has none, and the run goes on.
TEST(Containers, EachCaseGetsItsContainerOffsetVerdictAndRepairOrItsError)
{
    // --format applies to a whole run, so the cases are grouped by the reading they need.
    std::map<ContainerChoice, std::vector<const cases::ContainerCase*>> byFormat;
    for (const cases::ContainerCase& c : cases::AllContainerCases())
        byFormat[c.format].push_back(&c);
    // Every reading must have at least one case, or its run would silently be left out.
    ASSERT_EQ(byFormat.size(), 4u);

    for (const auto& [format, group] : byFormat) {
        SCOPED_TRACE(FormatName(format));
        TempDir in;
        TempDir out;
        std::map<std::string, const cases::ContainerCase*> byPath;
        std::vector<std::string> args{"--json", "-j", "4", "-o", out.Path(), "--format", FormatName(format)};
        // Counts disks, not files, because the program prints one line for each disk.
        std::size_t disks = 0;
        for (const cases::ContainerCase* c : group) {
            const std::string path = in / c->FileName();
            testutil::WriteSparse(path, c->bytes);
            byPath[path] = c;
            args.push_back(path);
            disks += 1 + c->laterDisks.size();
        }
        const Outcome run = RunProgram(args);

        int bits = 0;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), disks) << run.out << run.err;
        std::map<std::string, int> seen;  // disks of each path
        for (const std::string& line : lines) {
            const json object = json::parse(line);
            const std::string path = object.at("path");
            const cases::ContainerCase& c = *byPath.at(path);
            SCOPED_TRACE(c.name);
            const std::vector<ExpectedDisk> expected = DisksOf(c);
            // The disk number is counted from the lines themselves: the second line for a path
            // must be disk 2. Disks of one file must therefore come in order, while lines of
            // different files may come in any order.
            const int disk = ++seen[path];
            // Stops before the index below would run past the expected disks.
            ASSERT_LE(std::size_t(disk), expected.size()) << line;
            const ExpectedDisk& e = expected[std::size_t(disk - 1)];
            EXPECT_EQ(object.at("disk"), disk);
            EXPECT_EQ(object.at("disks"), expected.size());
            EXPECT_EQ(object.at("container"), ContainerToken(c.container));
            EXPECT_EQ(object.at("size"), c.bytes.size());
            // The repair concerns the whole file, so the copy and the input are compared once, at
            // the first disk's line.
            const std::optional<std::vector<BYTE>> repaired = cases::Repaired(c);
            const std::string copy = out / c.FileName();
            if (disk == 1) {
                ASSERT_EQ(fs::exists(copy), repaired.has_value());
                if (repaired) {
                    EXPECT_EQ(ReadBytes(copy), *repaired);
                }
                EXPECT_EQ(ReadBytes(path), c.bytes) << "the input changed";
            }
            // An unreadable disk has no verdict, offset or output, and its case verdict means
            // nothing, so the loop skips the remaining checks. The run still has to report the
            // other disks and files.
            if (!e.error.empty()) {
                bits |= 4;
                EXPECT_TRUE(object.at("verdict").is_null()) << line;
                EXPECT_TRUE(object.at("boot_offset").is_null()) << line;
                EXPECT_EQ(object.at("error_kind"), c.container == Container::Dim ? "malformed-dim" : "malformed-d88");
                EXPECT_NE(object.at("error").get<std::string>().find(e.error), std::string::npos) << line;
                EXPECT_TRUE(object.at("output").is_null()) << line;
                continue;
            }
            // Bits are combined over all disks of the run: one altered disk and one unreadable one
            // give 1 | 4 = 5.
            bits |= cases::Oracle(e.verdict).exitBit;
            EXPECT_EQ(object.at("verdict"), cases::Oracle(e.verdict).token);
            EXPECT_EQ(object.at("boot_offset"), e.bootOffset);
            EXPECT_TRUE(object.at("error").is_null()) << line;
            // Differences are counted from the start of the boot sector, not of the file, so the
            // header is cut out at the boot offset first.
            const std::vector<BYTE> header(c.bytes.begin() + std::ptrdiff_t(e.bootOffset),
                                           c.bytes.begin() + std::ptrdiff_t(e.bootOffset) + HEADER_SIZE);
            // Only the altered verdicts list differences. Any other must give an empty list,
            // whatever its header bytes are.
            const bool altered = e.verdict == IPL_V1_ALTERED || e.verdict == IPL_V2_ALTERED;
            EXPECT_EQ(object.at("differences").get<std::vector<int>>(), altered ? Differences(header) : std::vector<int>{});
            // Decided for each disk by itself. If only the second of two disks can be repaired,
            // the first line has a null output although the file has a copy.
            if (cases::Oracle(e.verdict).repairable) {
                EXPECT_EQ(object.at("output"), copy);
            } else {
                EXPECT_TRUE(object.at("output").is_null()) << line;
            }
        }
        EXPECT_EQ(run.code, bits);
        EXPECT_EQ(run.err, "");
    }
}

// The same cases as text with --explain: a line for each disk, saying which
// of how many, and the notes each case expects, on its line or below it,
// and none where it expects none.
TEST(Containers, EachCaseExplainedSaysWhichDiskAndWhatItsReadingNoted)
{
    TempDir in;
    std::vector<std::string> args{"--explain", "-j", "3"};
    std::map<std::string, const cases::ContainerCase*> byPath;
    for (const cases::ContainerCase& c : cases::AllContainerCases()) {
        // This run passes no --format, so it can hold only the cases meant for automatic reading.
        if (c.format != ContainerChoice::Auto)
            continue;
        const std::string path = in / c.FileName();
        testutil::WriteSparse(path, c.bytes);
        byPath[path] = &c;
        args.push_back(path);
    }
    const Outcome run = RunProgram(args);
    std::map<std::string, std::vector<std::string>> linesOf;  // each path's lines, then its explanations
    std::string current;
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("  ", 0) != 0)
            current = Fields(line)[0];
        linesOf[current].push_back(line);
    }
    // A path without a line, or a line with an unexpected path, changes the number of keys.
    ASSERT_EQ(linesOf.size(), byPath.size()) << run.out;
    for (const auto& [path, c] : byPath) {
        SCOPED_TRACE(c->name);
        const std::vector<std::string>& lines = linesOf[path];
        std::string all;
        std::vector<std::string> disks;
        for (const std::string& line : lines) {
            all += line + '\n';
            if (line.rfind("  ", 0) != 0)
                disks.push_back(line);
        }
        ASSERT_EQ(disks.size(), 1 + c->laterDisks.size()) << all;
        // The second condition skips images with a single disk, which are not expected to carry
        // the count.
        for (std::size_t i = 0; i < disks.size() && disks.size() > 1; ++i) {
            const std::string which = ", disk " + std::to_string(i + 1) + " of " + std::to_string(disks.size()) + "]";
            EXPECT_NE(disks[i].find(which), std::string::npos) << disks[i];
        }
        // This note may stand on a line or in the explanation, so all the text of the path is
        // searched. The line note must be a field of the first disk's own line, hence the tab in
        // front of it.
        if (!c->readingNote.empty()) {
            EXPECT_NE(all.find("note: " + c->readingNote), std::string::npos) << all;
        }
        if (!c->lineNote.empty()) {
            EXPECT_NE(disks[0].find("\tnote: " + c->lineNote), std::string::npos) << disks[0];
        }
        if (c->readingNote.empty() && c->lineNote.empty()) {
            EXPECT_EQ(all.find("note: "), std::string::npos) << all;
        }
    }
}

TEST(Containers, TheLineNamesTheContainerAndExplainTellsWhereTheBootSectorIs)
{
    TempDir in;
    // A DIM, three single-disk and double-disk D88 images, a raw image and one that cannot be
    // read, checked in one run so that the exit status at the end covers them together.
    const std::vector<std::string> names{"dim_2hd_whole_disk", "d88_record_1_seventh", "d88_boot_sector_deleted_mark",
                                         "raw_v1", "dim_track_0_not_stored", "d88_two_disks_second_altered"};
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
    // Sector 1 starts where its track starts, so both offsets are 0x100.
    EXPECT_EQ(dim[1], "  boot sector at 0x100 (DIM 2HD: track 0 at 0x100, sector 1 of 8, 1024 bytes)");

    const auto& seventh = linesOf["d88_record_1_seventh"];
    ASSERT_EQ(seventh.size(), 2u) << run.out;
    EXPECT_EQ(Fields(seventh[0]).back(), "[D88 2HD]");
    // The table follows a 32-byte header: 32 + 164 * 4 = 688, or 0x2B0, where track 0 starts. Each
    // sector has a 16-byte header before its 1024 bytes, so the seventh one's data is at 688 + 6 *
    // 1040 + 16 = 6944, or 0x1B20.
    EXPECT_EQ(seventh[1], "  boot sector at 0x1B20 (D88 2HD: table of 164 entries, track 0 at 0x2B0, sector 7 of 8, 1024 bytes)");

    // The differences count from the boot sector's start, and show its bytes.
    const auto& deleted = linesOf["d88_boot_sector_deleted_mark"];
    ASSERT_GE(deleted.size(), 3u) << run.out;
    EXPECT_EQ(Fields(deleted[0])[1], "v1-altered");
    EXPECT_EQ(deleted[1],
              "  boot sector at 0x40 (D88 2HD: table of 4 entries, track 0 at 0x30, sector 1 of 8, 1024 bytes, deleted data)");
    // Offset 29 counts from the boot sector at 0x40, so the byte itself is at 0x5D in the file.
    EXPECT_EQ(deleted[2], "  difference at 29 (0x1D) in sectors per FAT: expected 02, actual 03");

    // The second disk of two: its line says so, its offsets count from the file's start.
    const auto& two = linesOf["d88_two_disks_second_altered"];
    ASSERT_GE(two.size(), 5u) << run.out;
    EXPECT_EQ(Fields(two[0]).back(), "[D88 2HD, disk 1 of 2]");
    EXPECT_EQ(Fields(two[2])[1], "v2-altered");
    EXPECT_EQ(Fields(two[2]).back(), "[D88 2HD, disk 2 of 2]");
    // The second disk starts at 0x4130. Its 32-byte header and four table entries take 0x30 bytes,
    // and the sector header 0x10 more, which gives 0x4160 and 0x4170.
    EXPECT_EQ(two[3],
              "  boot sector at 0x4170 (D88 2HD disk 2 at 0x4130: table of 4 entries, track 0 at 0x4160, sector 1 of 8, "
              "1024 bytes)");

    // A raw image gets exactly one line of three fields, with neither a container field nor a boot
    // sector line.
    EXPECT_EQ(linesOf["raw_v1"], (std::vector<std::string>{in / "raw_v1.xdf" + "\tv1-ok\t" + cases::Oracle(IPL_V1_OK).checkLine}));
    EXPECT_EQ(linesOf["dim_track_0_not_stored"],
              (std::vector<std::string>{in / "dim_track_0_not_stored.dim" +
                                        "\terror\tnot a valid DIM image: track 0 is not stored"}));
    // The unreadable DIM gives 4, the altered disks give 1.
    EXPECT_EQ(run.code, 4 | 1);
}

TEST(Containers, ASearchTakesRawDimAndD88ImagesByTheirNamesInAnyCase)
{
    TempDir in;
    // Every file holds the same raw image, so the names alone decide. "dim" is a name without an
    // extension, and "g.d88x" and "h.dim.bak" do not end in a known one.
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
    // Case does not matter in the format's name. Just the usage error is ruled out, because a DIM
    // image read as another format may well end with a different status.
    for (const char* format : {"auto", "RAW", "Dim", "d88"})
        EXPECT_NE(RunHere({"--format", format, in / c.FileName()}).code, 64) << format;
    // "xdf" is an extension that a search takes, but not one of the readings.
    const Outcome bad = RunHere({"--format", "xdf", in / c.FileName()});
    EXPECT_EQ(bad.code, 64);
    EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace checktest
