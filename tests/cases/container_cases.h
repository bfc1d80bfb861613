// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// One table of DIM, D88 and raw image files and where their boot sector must
// be found, shared by the image core's tests, kestrin-check's tests and the
// fuzzer's seeds. A case gives the container, the disk, the boot sector's
// offset and verdict, or a part of the error's text; of a D88 file of several
// disks, the same of each later disk.
#pragma once

#include "boot_sector.h"
#include "disk_images.h"
#include "ipl_cases.h"
#include "test_support.h"
#include "verdict_oracle.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cases {

// A disk after the first of a D88 file: its boot sector's offset and verdict, or a part of its error.
struct LaterDisk {
    std::uint64_t bootOffset = 0;
    IplVerdict verdict = IPL_UNKNOWN;
    std::string error{};
};

struct ContainerCase {
    std::string name;  // usable as a file name and a test name
    std::vector<BYTE> bytes;
    ContainerChoice format = ContainerChoice::Auto;  // how it is read
    Container container = Container::Raw;            // what it is read as, also when that gives an error
    std::string disk;                                // the container's disk type or media; empty for raw
    std::uint64_t bootOffset = 0;
    IplVerdict verdict = IPL_UNKNOWN;
    std::string error;  // empty: the boot sector is found
    // DIM and D88: the boot sector's place in track 0 and its size.
    int sectorIndex = 0;
    int sectors = 0;
    std::uint32_t sectorSize = 0;
    bool deleted = false;
    std::vector<LaterDisk> laterDisks{};
    std::string readingNote{};  // a part of a note of the reading, of any disk or of the file
    std::string extension{};    // the file's, when not its container's
    std::string lineNote{};     // a part of what the line notes of a file so named

    // The name a collection gives such a file.
    std::string FileName() const
    {
        static const char* const extensions[] = {".xdf", ".dim", ".d88"};
        return name + (extension.empty() ? extensions[int(container)] : extension);
    }
};

inline void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

// The image a repair must produce: the input with the restored header over the boot sector's first 36 bytes.
inline std::vector<BYTE> RepairedAt(const std::vector<BYTE>& input, std::uint64_t offset, IplVerdict verdict)
{
    const IplHeader header = RestoredHeader(verdict);
    std::vector<BYTE> out(input);
    std::copy(header.begin(), header.end(), out.begin() + std::ptrdiff_t(offset));
    return out;
}

// The copy a repair must produce of a case: each repairable disk's boot sector restored; nothing without one.
inline std::optional<std::vector<BYTE>> Repaired(const ContainerCase& c)
{
    std::vector<std::pair<std::uint64_t, IplVerdict>> disks;
    if (c.error.empty())
        disks.emplace_back(c.bootOffset, c.verdict);
    for (const LaterDisk& later : c.laterDisks)
        if (later.error.empty())
            disks.emplace_back(later.bootOffset, later.verdict);
    std::optional<std::vector<BYTE>> out;
    for (const auto& [offset, verdict] : disks)
        if (Oracle(verdict).repairable)
            out = RepairedAt(out ? *out : c.bytes, offset, verdict);
    return out;
}

namespace detail {

using testutil::D88Disk;
using testutil::D88Image;
using testutil::D88Sector;
using testutil::D88Track;
using testutil::D88Tracks;
using testutil::DimDisk;
using testutil::DimGeometryOf;
using testutil::PutLittleEndian;

inline std::vector<BYTE> V1() { return Header('1'); }
inline std::vector<BYTE> V2() { return Header('2'); }
inline std::vector<BYTE> V1Altered() { return With(Header('1'), 29, 0x03); }
inline std::vector<BYTE> V2Altered() { return With(With(std::vector<BYTE>(HEADER_SIZE, 0), 0, 0xE9), 1, 0x1C); }
inline std::vector<BYTE> V3() { return With(Header('2'), 1, 0x3C); }

inline std::vector<BYTE> Dim(BYTE type, std::vector<int> stored, std::vector<BYTE> boot, std::size_t numbered = 2)
{
    return testutil::DimImage({type, DimGeometryOf(type).TrackSize(), std::move(stored), std::move(boot), numbered});
}

inline ContainerCase DimCase(std::string name, BYTE type, std::vector<int> stored, std::vector<BYTE> boot,
                             IplVerdict verdict, std::size_t numbered = 2)
{
    const testutil::DimGeometry& geometry = DimGeometryOf(type);
    return {std::move(name), Dim(type, std::move(stored), std::move(boot), numbered), ContainerChoice::Auto,
            Container::Dim, geometry.name, testutil::DIM_HEADER, verdict, "", 0, geometry.sectors,
            std::uint32_t(geometry.sectorSize)};
}

inline ContainerCase DimError(std::string name, std::vector<BYTE> bytes, std::string error)
{
    return {std::move(name), std::move(bytes), ContainerChoice::Auto, Container::Dim, "", 0, IPL_UNKNOWN,
            std::move(error)};
}

inline const char* MediaName(BYTE media) { return media == 0x00 ? "2D" : media == 0x10 ? "2DD" : "2HD"; }

// A D88 case whose boot sector is sector `index` of track 0.
inline ContainerCase D88Case(std::string name, const D88Disk& disk, std::size_t index, IplVerdict verdict)
{
    const D88Image image = testutil::BuildD88(disk);
    const D88Sector& boot = disk.tracks[0][index];
    return {std::move(name), image.bytes, ContainerChoice::Auto, Container::D88, MediaName(disk.media),
            image.sectorAt[0][index] + testutil::D88_SECTOR_HEADER, verdict, "", int(index),
            int(disk.tracks[0].size()), std::uint32_t(boot.data.size()), boot.deleted != 0};
}

inline ContainerCase D88Error(std::string name, std::vector<BYTE> bytes, std::string error)
{
    return {std::move(name), std::move(bytes), ContainerChoice::Auto, Container::D88, "", 0, IPL_UNKNOWN,
            std::move(error)};
}

inline ContainerCase RawCase(std::string name, std::vector<BYTE> bytes, IplVerdict verdict)
{
    return {std::move(name), std::move(bytes), ContainerChoice::Auto, Container::Raw, "", 0, verdict, ""};
}

inline ContainerCase Forced(ContainerCase c, std::string name, ContainerChoice format)
{
    c.name = std::move(name);
    c.format = format;
    return c;
}

// Two tracks of eight 1024-byte sectors, a table of four entries: track 0 at 0x30.
inline D88Disk SmallD88(std::vector<BYTE> boot)
{
    D88Disk disk;
    disk.tableEntries = 4;
    disk.tracks = D88Tracks(1, 8, 3, boot);
    return disk;
}

inline std::vector<BYTE> Patched32(std::vector<BYTE> bytes, std::size_t offset, std::uint32_t value)
{
    PutLittleEndian(bytes, offset, value, 4);
    return bytes;
}

inline std::string HexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Disks back to back in one file, and each later disk's boot sector where the reader must find it.
inline ContainerCase Disks(std::string name, const std::vector<std::pair<D88Disk, IplVerdict>>& disks)
{
    ContainerCase all = D88Case(std::move(name), disks[0].first, 0, disks[0].second);
    for (std::size_t i = 1; i < disks.size(); ++i) {
        const D88Image image = testutil::BuildD88(disks[i].first);
        all.laterDisks.push_back({all.bytes.size() + image.sectorAt[0][0] + testutil::D88_SECTOR_HEADER, disks[i].second});
        all.bytes.insert(all.bytes.end(), image.bytes.begin(), image.bytes.end());
    }
    return all;
}

inline ContainerCase WithReadingNote(ContainerCase c, std::string note)
{
    c.readingNote = std::move(note);
    return c;
}

// A file that is no disk image, as collections keep beside them.
inline ContainerCase Other(std::string name, std::string extension, std::vector<BYTE> bytes)
{
    ContainerCase c = RawCase(std::move(name), std::move(bytes), IPL_UNKNOWN);
    c.extension = std::move(extension);
    return c;
}

inline std::vector<BYTE> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Cut to size, with the disk size saying so.
inline std::vector<BYTE> D88CutTo(std::vector<BYTE> bytes, std::size_t size)
{
    bytes.resize(size);
    return Patched32(std::move(bytes), 0x1C, std::uint32_t(size));
}

}  // namespace detail

inline std::vector<ContainerCase> ContainerCases()
{
    using namespace detail;
    std::vector<ContainerCase> all;

    // DIM: every disk type, stored tracks with gaps, a whole 2HD disk with holes.
    all.push_back(DimCase("dim_2hd_whole_disk", 0, [] {
        std::vector<int> every(154);
        for (int i = 0; i < 154; ++i)
            every[std::size_t(i)] = i;
        return every;
    }(), V1(), IPL_V1_OK));
    all.push_back(DimCase("dim_2hs", 1, {0, 1}, V2(), IPL_V2_OK));
    all.push_back(DimCase("dim_2hc", 2, {0, 1, 2}, V1Altered(), IPL_V1_ALTERED));
    all.push_back(DimCase("dim_2hde_tracks_with_gaps", 3, {0, 2, 5}, V2Altered(), IPL_V2_ALTERED));
    all.push_back(DimCase("dim_2hq_blank_boot_sector", 9, {0}, std::vector<BYTE>(HEADER_SIZE, 0x00), IPL_UNKNOWN));
    all.push_back(DimCase("dim_2hd_version_3", 0, {0}, V3(), IPL_V3_OR_LATER));
    all.push_back(DimError("dim_track_0_not_stored", Dim(0, {1, 2}, V1()), "track 0 is not stored"));
    all.push_back(DimError("dim_unknown_disk_type", Dim(0, {0}, V1()), "disk type 4 is none of"));
    all.back().bytes[0] = 4;
    all.push_back(DimError("dim_disk_type_17", Dim(0, {0}, V1()), "disk type 17 is none of"));
    all.back().bytes[0] = 17;
    all.push_back(DimCase("dim_track_flag_ff", 0, {0, 1}, V1Altered(), IPL_V1_ALTERED));
    all.back().bytes[1] = 0xFF;
    {
        ContainerCase cut = DimCase("dim_cut_after_the_boot_sector", 0, {0, 1}, V1Altered(), IPL_V1_ALTERED);
        cut.bytes.resize(0x100 + HEADER_SIZE);
        all.push_back(cut);
    }
    {
        // Named .dim, its mark gone: read raw, and the line says why it is no DIM.
        ContainerCase unmarked = Other("dim_without_its_mark", ".dim", Dim(0, {0}, V1()));
        unmarked.bytes[0xAB] = 'X';
        unmarked.lineNote = "named .dim but not read as DIM: no \"DIFC HEADER\" at 0xAB";
        all.push_back(unmarked);
    }
    all.push_back(DimError("dim_header_cut", Resized(Dim(0, {0}, V1()), 0xC0), "inside the 256-byte header"));
    all.push_back(DimError("dim_boot_sector_cut", Resized(Dim(0, {0}, V1()), 0x100 + 20),
                           "before the 36 bytes of the boot sector"));

    // D88: sector sizes 128 to 1024, full and short tables, record 1 anywhere in track 0.
    {
        D88Disk disk;
        disk.tracks = D88Tracks(77, 8, 3, V1());
        all.push_back(D88Case("d88_2hd_whole_disk_1024", disk, 0, IPL_V1_OK));
    }
    all.push_back(D88Case("d88_short_table", SmallD88(V2Altered()), 0, IPL_V2_ALTERED));
    {
        D88Disk disk;
        disk.media = 0x00;
        disk.tracks = D88Tracks(2, 16, 0, V1Altered());
        all.push_back(D88Case("d88_2d_128", disk, 0, IPL_V1_ALTERED));
    }
    {
        D88Disk disk;
        disk.media = 0x10;
        disk.tracks = D88Tracks(2, 16, 1, V2());
        all.push_back(D88Case("d88_2dd_256", disk, 0, IPL_V2_OK));
    }
    {
        D88Disk disk;
        disk.writeProtect = 0x10;
        disk.tracks = D88Tracks(1, 15, 2, V1());
        all.push_back(D88Case("d88_512_write_protected", disk, 0, IPL_V1_OK));
    }
    {
        D88Disk disk;
        disk.tracks = D88Tracks(1, 8, 3, V1());
        disk.tracks[0] = D88Track(0, 0, 3, {3, 4, 5, 6, 7, 8, 1, 2}, V2());
        all.push_back(D88Case("d88_record_1_seventh", disk, 6, IPL_V2_OK));
    }
    // Any write-protect byte, the single-sided media too.
    for (const auto& [protect, name] : {std::pair{BYTE(0x01), "d88_write_protect_01"}, std::pair{BYTE(0xFF), "d88_write_protect_ff"}}) {
        D88Disk disk = SmallD88(V1Altered());
        disk.writeProtect = protect;
        all.push_back(D88Case(name, disk, 0, IPL_V1_ALTERED));
    }
    for (const auto& [media, name] : {std::pair{BYTE(0x30), "1D"}, std::pair{BYTE(0x40), "1DD"}}) {
        D88Disk disk = SmallD88(V2Altered());
        disk.media = media;
        all.push_back(D88Case("d88_media_" + std::string(name), disk, 0, IPL_V2_ALTERED));
        all.back().disk = name;
    }
    // A name is free text: one that starts as a boot program does is still the name of a D88 disk.
    for (const auto& [branch, tag] : {std::pair{V1(), "601c"}, std::pair{V3(), "603c"}, std::pair{V2Altered(), "e91c"}}) {
        D88Disk disk = SmallD88(V1Altered());
        disk.name.assign(branch.begin(), branch.begin() + 16);
        all.push_back(D88Case(std::string("d88_name_starting_") + tag, disk, 0, IPL_V1_ALTERED));
    }
    {
        // Record 1 of head 1 comes first, then the boot sector.
        D88Disk disk = SmallD88(V1());
        const std::vector<BYTE> other = V3();
        std::vector<D88Sector> run = D88Track(0, 0, 3, {1, 2, 3}, V1());
        run.insert(run.begin(), D88Track(0, 1, 3, {1}).front());
        std::copy(other.begin(), other.end(), run[0].data.begin());
        disk.tracks[0] = run;
        all.push_back(D88Case("d88_record_1_of_head_1_first", disk, 1, IPL_V1_OK));
    }
    {
        D88Disk disk = SmallD88(V1Altered());
        disk.tracks[0][0].deleted = 0x10;
        all.push_back(D88Case("d88_boot_sector_deleted_mark", disk, 0, IPL_V1_ALTERED));
    }
    // Files of several disks: each is read, up to its own size.
    all.push_back(Disks("d88_two_disks_in_one_file", {{SmallD88(V2()), IPL_V2_OK}, {SmallD88(V3()), IPL_V3_OR_LATER}}));
    all.push_back(Disks("d88_two_disks_second_altered", {{SmallD88(V1()), IPL_V1_OK}, {SmallD88(V2Altered()), IPL_V2_ALTERED}}));
    {
        D88Disk large;
        large.tracks = D88Tracks(2, 8, 3, V1Altered());
        all.push_back(Disks("d88_three_disks_middle_altered",
                            {{SmallD88(V2()), IPL_V2_OK}, {large, IPL_V1_ALTERED}, {SmallD88(V1()), IPL_V1_OK}}));
    }
    {
        ContainerCase padded = Disks("d88_two_disks_then_zeros", {{SmallD88(V1Altered()), IPL_V1_ALTERED},
                                                                  {SmallD88(V2Altered()), IPL_V2_ALTERED}});
        padded.bytes.resize(padded.bytes.size() + 1000, 0x00);
        all.push_back(WithReadingNote(padded, "1000 zero bytes after the last disk, at 0x8260"));
    }
    {
        ContainerCase junk = D88Case("d88_then_other_bytes", SmallD88(V1Altered()), 0, IPL_V1_ALTERED);
        const std::size_t end = junk.bytes.size();
        junk.bytes.resize(end + 100, 0x4E);
        junk.laterDisks.push_back({0, IPL_UNKNOWN, "the 100 bytes at " + HexText(end) + " after disk 1 are no D88 disk"});
        all.push_back(junk);
    }
    {
        // Track 0 stands after track 1 in the file.
        D88Disk disk = SmallD88(V1());
        D88Image image = testutil::BuildD88(disk);
        const std::size_t trackSize = image.trackAt[1] - image.trackAt[0];
        std::vector<BYTE> swapped(image.bytes.begin(), image.bytes.begin() + std::ptrdiff_t(image.trackAt[0]));
        swapped.insert(swapped.end(), image.bytes.begin() + std::ptrdiff_t(image.trackAt[1]), image.bytes.end());
        swapped.insert(swapped.end(), image.bytes.begin() + std::ptrdiff_t(image.trackAt[0]),
                       image.bytes.begin() + std::ptrdiff_t(image.trackAt[1]));
        swapped = Patched32(std::move(swapped), 0x20, std::uint32_t(image.trackAt[0] + trackSize));
        swapped = Patched32(std::move(swapped), 0x24, std::uint32_t(image.trackAt[0]));
        all.push_back({"d88_track_0_after_track_1", swapped, ContainerChoice::Auto, Container::D88, "2HD",
                       image.trackAt[0] + trackSize + testutil::D88_SECTOR_HEADER, IPL_V1_OK, "", 0, 8, 1024});
    }

    // D88 that is not consistent.
    const D88Image small = testutil::BuildD88(SmallD88(V1()));
    const std::size_t track1 = small.trackAt[1];
    {
        // Too little is left to tell a D88 from any other file: raw, and the line says why it is no D88.
        ContainerCase cut = Other("d88_header_cut", ".d88", Resized(small.bytes, 0x28));
        cut.lineNote = "named .d88 but not read as D88: disk size 16688 is past the file's end at 40 bytes";
        all.push_back(cut);
    }
    all.push_back(D88Error("d88_disk_size_past_the_end", Patched32(small.bytes, 0x1C, std::uint32_t(small.bytes.size() + 1)),
                           "disk size 16689 is past the file's end at 16688 bytes"));
    {
        ContainerCase cut = Other("d88_table_cut_short", ".d88", D88CutTo(Patched32(Patched32(small.bytes, 0x20, 0), 0x24, 0), 0x28));
        cut.lineNote = "named .d88 but not read as D88: the track table is cut short at 0x28, where the disk ends";
        all.push_back(cut);
    }
    all.push_back(D88Error("d88_offset_past_the_end", Patched32(small.bytes, 0x24, std::uint32_t(small.bytes.size())),
                           "track 1's offset 0x4130 lies past the end of the disk at 0x4130"));
    all.push_back(D88Error("d88_offset_into_the_fixed_fields", Patched32(small.bytes, 0x24, 0x10),
                           "track 1's offset 0x10 points into the header"));
    all.push_back(D88Error("d88_offset_into_the_table", Patched32(small.bytes, 0x28, 0x24),
                           "track 2's offset 0x24 points into the header"));
    {
        // With a whole table: a short one would run on into the tracks while track 0's offset is 0.
        D88Disk disk;
        disk.tracks = D88Tracks(1, 8, 3, V1());
        disk.tracks[0].clear();
        all.push_back(D88Error("d88_track_0_absent", testutil::BuildD88(disk).bytes, "track 0 is absent"));
    }
    {
        // Record 1 last in the track: a cut through it is an error; through a sector after it, a note.
        D88Disk disk = SmallD88(V1());
        disk.tracks[0] = D88Track(0, 0, 3, {2, 3, 4, 5, 6, 7, 8, 1}, V1());
        const D88Image lastIsOne = testutil::BuildD88(disk);
        const std::uint64_t last = lastIsOne.sectorAt[0][7];
        const std::vector<BYTE> one = Patched32(lastIsOne.bytes, 0x24, 0);
        all.push_back(D88Error("d88_sector_header_cut", D88CutTo(one, last + 10),
                               "sector 8 of track 0: its header at " + HexText(last) +
                                   " does not fit before the track's end at " + HexText(last + 10)));
        all.push_back(D88Error("d88_sector_data_cut", D88CutTo(one, last + 100),
                               "sector 8 of track 0: its 1024 bytes at " + HexText(last + 16) +
                                   " do not fit before the track's end at " + HexText(last + 100)));
        const std::uint64_t eighth = small.sectorAt[0][7];
        all.push_back(WithReadingNote(
            D88Case("d88_sector_cut_after_record_1", SmallD88(V1Altered()), 0, IPL_V1_ALTERED),
            "sector 8 of track 0: its 1024 bytes at " + HexText(eighth + 16) + " do not fit before the track's end at " +
                HexText(eighth + 100)));
        all.back().bytes = D88CutTo(Patched32(all.back().bytes, 0x24, 0), eighth + 100);
    }
    {
        // Counts that disagree, or claim more sectors than the track holds: the first sector's count is taken.
        ContainerCase disagrees = WithReadingNote(D88Case("d88_sector_count_disagrees", SmallD88(V2Altered()), 0, IPL_V2_ALTERED),
                                                  "sector 3 of track 0 says the track holds 7 sectors, the first said 8");
        PutLittleEndian(disagrees.bytes, small.sectorAt[0][2] + 4, 7, 2);
        all.push_back(disagrees);
        ContainerCase longer = WithReadingNote(D88Case("d88_sector_count_longer_than_the_track", SmallD88(V2Altered()), 0,
                                                       IPL_V2_ALTERED),
                                               "sector 9 of track 0: its header at " + HexText(track1) +
                                                   " does not fit before the track's end at " + HexText(track1));
        for (const std::uint64_t at : small.sectorAt[0])
            PutLittleEndian(longer.bytes, at + 4, 9, 2);
        longer.sectors = 9;  // as the first sector counts
        all.push_back(longer);
        longer.bytes = small.bytes;
        for (const std::uint64_t at : small.sectorAt[0])
            PutLittleEndian(longer.bytes, at + 4, 0, 2);
        all.push_back(D88Error("d88_sector_count_zero", longer.bytes, "track 0 says it holds no sectors"));
    }
    {
        // Marks of record 1 an emulator will not boot from, told in the explanation.
        const struct {
            const char* name;
            std::size_t at;  // in the sector's header
            BYTE value;
            const char* note;
        } marks[] = {
            {"d88_record_1_size_code_disagrees", 3, 2, "record 1's size code N=2 (512 bytes) disagrees with its 1024 bytes of data"},
            {"d88_record_1_data_crc_error", 8, 0xB0, "record 1 has status 0xB0 (data CRC error)"},
            {"d88_record_1_single_density", 6, 0x40, "record 1 is single density (FM, 0x40)"},
        };
        for (const auto& mark : marks) {
            ContainerCase c = WithReadingNote(D88Case(mark.name, SmallD88(V1Altered()), 0, IPL_V1_ALTERED), mark.note);
            c.bytes[small.sectorAt[0][0] + mark.at] = mark.value;
            all.push_back(c);
        }
        D88Disk disk = SmallD88(V1());
        disk.tracks[0][0].data.clear();
        all.push_back(D88Error("d88_record_1_of_size_0", testutil::BuildD88(disk).bytes,
                               "sector 1 of track 0, record 1, has a data size of 0"));
    }
    {
        D88Disk disk = SmallD88(V1());
        disk.tracks[0] = D88Track(0, 0, 3, {2, 3, 4, 5, 6, 7, 8, 9});
        all.push_back(D88Error("d88_no_record_1", testutil::BuildD88(disk).bytes,
                               "track 0 holds no sector of cylinder 0, head 0, record 1"));
        disk.tracks[0] = D88Track(0, 0, 3, {1, 2});
        disk.tracks[0][0].data.resize(16);
        all.push_back(D88Error("d88_boot_sector_of_16_bytes", testutil::BuildD88(disk).bytes,
                               "its boot sector holds 16 bytes, fewer than the 36 of the header"));
    }

    // Raw: files that start with a boot program, and files no container claims.
    all.push_back(RawCase("raw_v1", testutil::Image('1', 4096), IPL_V1_OK));
    all.push_back(RawCase("raw_blank", std::vector<BYTE>(4096, 0x00), IPL_UNKNOWN));
    all.push_back(RawCase("raw_formatted_e5", std::vector<BYTE>(4096, 0xE5), IPL_UNKNOWN));
    {
        // A FAT boot sector of a PC disk: its head count (2) stands where D88 keeps write protection.
        std::vector<BYTE> hdm = testutil::Pattern(4096);
        const BYTE start[] = {0xEB, 0x3C, 0x90};
        std::copy(std::begin(start), std::end(start), hdm.begin());
        PutLittleEndian(hdm, 0x1A, 2, 2);
        PutLittleEndian(hdm, 0x1C, 0, 4);
        all.push_back(RawCase("raw_pc_boot_sector", hdm, IPL_UNKNOWN));
    }
    {
        // Bytes 26 to 31 read as a D88 header would, behind a version-1 branch.
        std::vector<BYTE> altered = testutil::Image('1', 4096);
        const BYTE d88Like[] = {0x00, 0x20, 0x00, 0x10, 0x00, 0x00};
        std::copy(std::begin(d88Like), std::end(d88Like), altered.begin() + 26);
        all.push_back(RawCase("raw_v1_altered_like_a_d88_header", altered, IPL_V1_ALTERED));
    }
    {
        // Media 0x50 is none a D88 holds: raw, unless forced.
        D88Disk disk = SmallD88(V1());
        disk.media = 0x50;
        const std::vector<BYTE> bytes = testutil::BuildD88(disk).bytes;
        all.push_back(RawCase("d88_of_other_media_read_raw", bytes, IPL_UNKNOWN));
        all.push_back(Forced(D88Error("", bytes, "media type 0x50 is none of 0x00 (2D), 0x10 (2DD), 0x20 (2HD), 0x30 (1D), 0x40 (1DD)"),
                             "forced_d88_of_other_media", ContainerChoice::D88));
    }

    // Files that are no disk image: unknown, never an error. This PNG's bytes
    // pass for a header's fields and a table that starts inside the header.
    all.push_back(Other("other_png", ".png", {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
        0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00,
        0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
        0x42, 0x60, 0x82}));
    all.push_back(Other("other_jpeg", ".jpg", Resized({
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, 0x00, 0x48,
        0x00, 0x48, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08,
        0x07, 0x07, 0x07, 0x09, 0x09, 0x08, 0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12}, 2048, 0x00)));
    {
        // A ZIP whose first name is 16 bytes long: its length and the extra field's read as write-protect and media.
        std::vector<BYTE> zip = Bytes("PK\x03\x04");
        const BYTE fields[] = {0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x86, 0xA6, 0x10,
                               0x36, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00};
        zip.insert(zip.end(), std::begin(fields), std::end(fields));
        const std::vector<BYTE> name = Bytes("label/scan01.txt" "hello");
        zip.insert(zip.end(), name.begin(), name.end());
        all.push_back(Other("other_zip", ".zip", zip));
    }
    all.push_back(Other("other_text", ".txt", Bytes("Disk labels, scanned 2026-12-20.\nSide A: system disk\n")));

    // Content over name: a D88 named .dim and a DIM named .d88 are read as what they hold, without a note.
    {
        ContainerCase d88 = D88Case("d88_named_dim", SmallD88(V1Altered()), 0, IPL_V1_ALTERED);
        d88.extension = ".dim";
        all.push_back(d88);
        ContainerCase dim = DimCase("dim_named_d88", 2, {0, 1}, V2Altered(), IPL_V2_ALTERED);
        dim.extension = ".d88";
        all.push_back(dim);
    }

    // Forced readings.
    const ContainerCase dim = Named(all, "dim_2hs");
    const ContainerCase d88 = Named(all, "d88_short_table");
    all.push_back(Forced(RawCase("", dim.bytes, IPL_UNKNOWN), "forced_raw_on_dim", ContainerChoice::Raw));
    all.push_back(Forced(RawCase("", d88.bytes, IPL_UNKNOWN), "forced_raw_on_d88", ContainerChoice::Raw));
    all.push_back(Forced(dim, "forced_dim_on_dim", ContainerChoice::Dim));
    all.push_back(Forced(d88, "forced_d88_on_d88", ContainerChoice::D88));
    all.push_back(Forced(DimError("", d88.bytes, "no \"DIFC HEADER\" at 0xAB"), "forced_dim_on_d88", ContainerChoice::Dim));
    all.push_back(Forced(D88Error("", testutil::Image('1', 4096), "media type 0xD0 is none of"), "forced_d88_on_raw",
                         ContainerChoice::D88));
    return all;
}

inline const std::vector<ContainerCase>& AllContainerCases()
{
    static const std::vector<ContainerCase> all = ContainerCases();
    return all;
}

inline const ContainerCase& ContainerCaseNamed(std::string_view name) { return Named(AllContainerCases(), name); }

}  // namespace cases
