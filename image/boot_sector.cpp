// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "boot_sector.h"

#include "d88_header.h"
#include "dim_header.h"
#include "ipl_header.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// What the first read takes: the longest container header, which holds the
// boot sector of a DIM image after its header and that of a raw image at its
// start. One read of it costs no more than one of the boot sector alone.
constexpr std::size_t PROBE_SIZE = D88_HEADER_SIZE;
static_assert(PROBE_SIZE >= DIM_FIRST_TRACK + HEADER_SIZE);

// Raised inside the readers with what is wrong, and turned into a ContainerError.
struct Malformed {
    std::string what;
};

[[noreturn]] void Fail(std::string what) { throw Malformed{std::move(what)}; }

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Answers that a file is not a container, saying why when asked.
template <typename Reason>
bool No(std::string* why, Reason reason)
{
    if (why)
        *why = reason();
    return false;
}

bool StartsWithKnownBranch(std::span<const BYTE> block)
{
    return std::ranges::any_of(std::array{V1_BRANCH, V2_BRANCH, V3_BRANCH}, [block](const auto& branch) {
        return block.size() >= branch.size() && std::equal(branch.begin(), branch.end(), block.begin());
    });
}

// DIM

const DimDiskType* DimDiskTypeOf(BYTE code)
{
    const auto type = std::ranges::find(g_dimDiskTypes, code, &DimDiskType::code);
    return type == g_dimDiskTypes.end() ? nullptr : &*type;
}

bool LooksLikeDim(CImageBytes& image, std::string* why)
{
    const std::span<const BYTE> signature = image.At(DIM_SIGNATURE.offset, DIM_SIGNATURE.size);
    if (!std::ranges::equal(signature, DIM_SIGNATURE_TEXT, {}, {}, [](char c) { return BYTE(c); }))
        return No(why, [] {
            return "no \"" + std::string(DIM_SIGNATURE_TEXT) + "\" at " + Hex(DIM_SIGNATURE.offset);
        });
    return true;
}

BootSector ReadDim(CImageBytes& image)
{
    const std::span<const BYTE> header = image.At(0, DIM_TRACK_FLAGS.offset + 1);
    const BYTE code = header[DIM_DISK_TYPE.offset];
    const bool trackZeroStored = header[DIM_TRACK_FLAGS.offset] != 0;
    const DimDiskType* type = DimDiskTypeOf(code);
    if (!type) {
        std::string known;
        for (const DimDiskType& t : g_dimDiskTypes)
            known += (known.empty() ? "" : ", ") + Number(t.code) + " (" + std::string(t.name) + ")";
        Fail("disk type " + Number(code) + " is none of " + known);
    }
    if (!trackZeroStored)
        Fail("track 0 is not stored");
    if (image.At(DIM_FIRST_TRACK, HEADER_SIZE).size() < std::size_t(HEADER_SIZE)) {
        const std::uint64_t length = image.Length();
        Fail("the file ends at " + Number(length) + " bytes, " +
             (length < DIM_HEADER_SIZE ? "inside the " + Number(DIM_HEADER_SIZE) + "-byte header"
                                       : "before the " + Number(HEADER_SIZE) + " bytes of the boot sector at " +
                                             Hex(DIM_FIRST_TRACK)));
    }
    return {Container::Dim, type->name, DIM_FIRST_TRACK, DIM_FIRST_TRACK, 0, type->sectorsPerTrack,
            std::uint32_t(type->sectorSize), false};
}

// D88

const D88Media* D88MediaOf(BYTE code)
{
    const auto media = std::ranges::find(g_d88Media, code, &D88Media::code);
    return media == g_d88Media.end() ? nullptr : &*media;
}

// A file is taken for D88 by the fields of its header that can hold only a
// few values; from then on, anything that does not fit is an error.
bool LooksLikeD88(CImageBytes& image, std::string* why)
{
    const std::span<const BYTE> fields = image.At(0, D88_TRACK_TABLE.offset);
    const std::size_t length = fields.size();
    if (length < D88_TRACK_TABLE.offset)
        return No(why, [length] { return "the file ends at " + Number(length) + " bytes, before the track table"; });
    const BYTE protect = fields[D88_WRITE_PROTECT.offset];
    if (protect != D88_WRITABLE && protect != D88_WRITE_PROTECTED)
        return No(why, [protect] {
            return "write-protect byte " + Hex(protect) + " is neither " + Hex(D88_WRITABLE) + " nor " +
                   Hex(D88_WRITE_PROTECTED);
        });
    const BYTE media = fields[D88_MEDIA_TYPE.offset];
    if (!D88MediaOf(media))
        return No(why, [media] {
            std::string known;
            for (const D88Media& m : g_d88Media)
                known += (known.empty() ? "" : ", ") + Hex(m.code) + " (" + std::string(m.name) + ")";
            return "media type " + Hex(media) + " is none of " + known;
        });
    const std::uint32_t size = LittleEndian(fields, D88_DISK_SIZE);
    if (size < D88_SMALLEST_DISK)
        return No(why, [size] { return "disk size " + Number(size) + " is smaller than a header with one track"; });
    return true;
}

// Where track 0 lies: from its offset to the next track that the file holds
// after it, or to the disk's end.
struct TrackZero {
    std::uint64_t start = 0;  // 0: absent
    std::uint64_t end = 0;
};

// Reads the track table, which runs until the first track begins, at the
// latest to its full length. Every offset must point past its own entry and
// inside the disk.
TrackZero ReadTrackTable(CImageBytes& image, std::uint64_t diskSize)
{
    const std::span<const BYTE> entries = image.At(D88_TRACK_TABLE.offset, D88_TRACK_TABLE.size);
    const std::uint64_t fileEnd = D88_TRACK_TABLE.offset + entries.size();
    const std::uint64_t readable = std::min(diskSize, fileEnd);
    std::uint64_t tableEnd = D88_HEADER_SIZE;
    TrackZero zero{0, diskSize};
    for (std::uint64_t at = D88_TRACK_TABLE.offset; at < tableEnd; at += D88_TRACK_OFFSET_SIZE) {
        const std::uint64_t next = at + D88_TRACK_OFFSET_SIZE;
        if (next > readable)
            Fail("the track table is cut short at " + Hex(readable) + ", where the " +
                 (readable == diskSize ? "disk" : "file") + " ends");
        const std::uint32_t offset = LittleEndian(entries.subspan(at - D88_TRACK_TABLE.offset), D88_TRACK_OFFSET);
        if (offset == 0)
            continue;
        if (offset < next || offset >= diskSize) {
            const std::uint64_t track = (at - D88_TRACK_TABLE.offset) / D88_TRACK_OFFSET_SIZE;
            Fail("track " + Number(track) + "'s offset " + Hex(offset) +
                 (offset < next ? " points into the header" : " lies past the end of the disk at " + Hex(diskSize)));
        }
        tableEnd = std::min<std::uint64_t>(tableEnd, offset);
        if (at == D88_TRACK_TABLE.offset)
            zero.start = offset;
        else if (offset > zero.start)
            zero.end = std::min<std::uint64_t>(zero.end, offset);
    }
    return zero;
}

bool IsRecordOne(std::span<const BYTE> header)
{
    return header[D88_SECTOR_CYLINDER.offset] == 0 && header[D88_SECTOR_HEAD.offset] == 0 &&
           header[D88_SECTOR_RECORD.offset] == 1;
}

// Walks track 0's run of sectors, each a header and its data, all inside the
// track and all counting the same number of sectors; the boot sector is the
// first with cylinder 0, head 0 and record 1.
BootSector FindRecordOne(CImageBytes& image, std::uint64_t start, std::uint64_t end)
{
    image.Prefetch(start, std::size_t(std::min<std::uint64_t>(end - start, SIZE_MAX)));
    const auto sector = [](int index) { return "sector " + Number(index + 1) + " of track 0"; };
    std::optional<BootSector> boot;
    std::uint64_t at = start;
    int sectors = 1;  // until the first sector tells
    for (int index = 0; index < sectors; ++index) {
        if (at + D88_SECTOR_HEADER_SIZE > end)
            Fail(sector(index) + ": its header at " + Hex(at) + " does not fit before the track's end at " + Hex(end));
        const std::span<const BYTE> header = image.At(at, D88_SECTOR_HEADER_SIZE);
        if (header.size() < D88_SECTOR_HEADER_SIZE)
            Fail(sector(index) + ": the file ends inside its header at " + Hex(at));
        const int count = int(LittleEndian(header, D88_SECTOR_COUNT));
        if (index == 0 && count == 0)
            Fail("track 0 says it holds no sectors");
        if (index == 0)
            sectors = count;
        else if (count != sectors)
            Fail(sector(index) + " says the track holds " + Number(count) + " sectors, the first said " +
                 Number(sectors));
        const std::uint32_t length = LittleEndian(header, D88_SECTOR_DATA_LENGTH);
        const std::uint64_t data = at + D88_SECTOR_HEADER_SIZE;
        if (data + length > end)
            Fail(sector(index) + ": its " + Number(length) + " bytes at " + Hex(data) +
                 " do not fit before the track's end at " + Hex(end));
        if (!boot && IsRecordOne(header))
            boot = BootSector{Container::D88, {}, data, start, index, 0, length,
                              header[D88_SECTOR_DELETED.offset] != 0};
        at = data + length;
    }
    if (!boot)
        Fail("track 0 holds no sector of cylinder 0, head 0, record 1");
    if (boot->sectorSize < std::uint32_t(HEADER_SIZE))
        Fail("its boot sector holds " + Number(boot->sectorSize) + " bytes, fewer than the " + Number(HEADER_SIZE) +
             " of the header");
    boot->sectors = sectors;
    return *boot;
}

BootSector ReadD88(CImageBytes& image)
{
    const std::span<const BYTE> fields = image.At(0, D88_TRACK_TABLE.offset);
    const std::string_view media = D88MediaOf(fields[D88_MEDIA_TYPE.offset])->name;
    const std::uint64_t diskSize = LittleEndian(fields, D88_DISK_SIZE);
    if (diskSize > image.Length())
        Fail("disk size " + Number(diskSize) + " is past the file's end at " + Number(image.Length()) + " bytes");
    const TrackZero track = ReadTrackTable(image, diskSize);
    if (track.start == 0)
        Fail("track 0 is absent from the track table");
    BootSector boot = FindRecordOne(image, track.start, track.end);
    boot.disk = media;
    if (image.At(boot.offset, HEADER_SIZE).size() < std::size_t(HEADER_SIZE))
        Fail("the file ends inside the boot sector at " + Hex(boot.offset));
    return boot;
}

struct ContainerReader {
    Container container;
    ContainerChoice choice;
    bool (*looksLike)(CImageBytes&, std::string* why);
    BootSector (*read)(CImageBytes&);
};

// DIM first: its mark is certain, while a D88 header is known only by its shape.
constexpr std::array<ContainerReader, 2> g_readers{{
    {Container::Dim, ContainerChoice::Dim, LooksLikeDim, ReadDim},
    {Container::D88, ContainerChoice::D88, LooksLikeD88, ReadD88},
}};

BootSectorSearch Read(const ContainerReader& reader, CImageBytes& image)
{
    try {
        return reader.read(image);
    } catch (Malformed& malformed) {
        return ContainerError{reader.container, std::move(malformed.what)};
    }
}

}  // namespace

BootSectorSearch FindBootSector(CImageBytes& image, ContainerChoice choice)
{
    if (choice == ContainerChoice::Raw)
        return BootSector{};
    image.Prefetch(0, PROBE_SIZE);
    // A raw image starts with its boot sector, and no container header starts like a boot program.
    if (choice == ContainerChoice::Auto && StartsWithKnownBranch(image.At(0, HEADER_SIZE)))
        return BootSector{};
    for (const ContainerReader& reader : g_readers) {
        if (choice == ContainerChoice::Auto) {
            if (reader.looksLike(image, nullptr))
                return Read(reader, image);
        } else if (choice == reader.choice) {
            std::string why;
            if (!reader.looksLike(image, &why))
                return ContainerError{reader.container, std::move(why)};
            return Read(reader, image);
        }
    }
    return BootSector{};
}

std::string_view ContainerToken(Container container)
{
    switch (container) {
    case Container::Raw: return "raw";
    case Container::Dim: return "dim";
    case Container::D88: return "d88";
    }
    return "raw";
}

std::string_view ContainerName(Container container)
{
    switch (container) {
    case Container::Raw: return "";
    case Container::Dim: return "DIM";
    case Container::D88: return "D88";
    }
    return "";
}
