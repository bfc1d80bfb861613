// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "boot_sector.h"

#include "d88_header.h"
#include "dim_header.h"
#include "ipl_header.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
    return {.container = Container::Dim,
            .disk = type->name,
            .offset = DIM_FIRST_TRACK,
            .trackOffset = DIM_FIRST_TRACK,
            .sectors = type->sectorsPerTrack,
            .sectorSize = std::uint32_t(type->sectorSize)};
}

// D88

const D88Media* D88MediaOf(BYTE code)
{
    const auto media = std::ranges::find(g_d88Media, code, &D88Media::code);
    return media == g_d88Media.end() ? nullptr : &*media;
}

// The fixed fields of a disk's header at base: a known media and a size that
// holds at least the fields and one track offset. Any write-protect byte goes.
bool HasD88Fields(CImageBytes& image, std::uint64_t base, std::string* why)
{
    const std::span<const BYTE> fields = image.At(base, D88_TRACK_TABLE.offset);
    const std::size_t length = fields.size();
    if (length < D88_TRACK_TABLE.offset)
        return No(why, [length] { return "the file ends at " + Number(length) + " bytes, before the track table"; });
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

// Whether the table of the disk at base points to a track that starts inside
// the table's area: past the fixed fields, the entry itself and every offset
// before it, and at the latest where the whole table ends. The table is
// read up to the first such offset (the first entry, mostly); the reader
// checks the rest.
bool FirstTrackInsideTheTable(CImageBytes& image, std::uint64_t base)
{
    const std::span<const BYTE> entries = image.At(base + D88_TRACK_TABLE.offset, D88_TRACK_TABLE.size);
    std::uint64_t tableEnd = D88_HEADER_SIZE;
    for (std::uint64_t at = D88_TRACK_TABLE.offset; at < tableEnd; at += D88_TRACK_OFFSET_SIZE) {
        const std::uint64_t next = at + D88_TRACK_OFFSET_SIZE;
        if (next > D88_TRACK_TABLE.offset + entries.size())
            return false;
        const std::uint32_t offset = LittleEndian(entries.subspan(at - D88_TRACK_TABLE.offset), D88_TRACK_OFFSET);
        if (offset == 0)
            continue;
        if (offset >= next && offset <= tableEnd)
            return true;
        if (offset >= D88_SMALLEST_DISK)
            tableEnd = std::min<std::uint64_t>(tableEnd, offset);
    }
    return false;
}

// A disk's header: its fields, and its first track inside the table's area.
bool HasD88Header(CImageBytes& image, std::uint64_t base)
{
    return HasD88Fields(image, base, nullptr) && FirstTrackInsideTheTable(image, base);
}

// Whether the bytes from from to end are zero bytes, as tools pad a file with.
bool AllZero(CImageBytes& image, std::uint64_t from, std::uint64_t end)
{
    constexpr std::size_t STEP = 64 * 1024;
    for (std::uint64_t at = from; at < end; at += STEP) {
        const std::span<const BYTE> bytes = image.At(at, std::size_t(std::min<std::uint64_t>(STEP, end - at)));
        if (bytes.empty())
            break;  // the file is shorter than when it was opened
        if (std::ranges::any_of(bytes, [](BYTE b) { return b != 0; }))
            return false;
    }
    return true;
}

// Whether the disks chain to the file's end, each a header whose size the
// file holds, with nothing but zero bytes after the last; the first header is
// known to be one.
bool DisksChainToTheEnd(CImageBytes& image)
{
    const std::uint64_t length = image.Length();
    std::uint64_t base = 0;
    do {
        const std::span<const BYTE> fields = image.At(base, D88_TRACK_TABLE.offset);
        if (fields.size() < D88_TRACK_TABLE.offset)
            return false;  // the file is shorter than when it was opened
        const std::uint64_t size = LittleEndian(fields, D88_DISK_SIZE);
        if (size > length - base)
            return false;
        base += size;
    } while (base < length && HasD88Header(image, base));
    return base >= length || AllZero(image, base, length);
}

// Whether a sector header that a controller could have read stands where the
// table's first entry says the first track starts.
bool SectorHeaderParses(CImageBytes& image)
{
    const std::span<const BYTE> entry = image.At(D88_TRACK_TABLE.offset, D88_TRACK_OFFSET_SIZE);
    if (entry.size() < D88_TRACK_OFFSET_SIZE)
        return false;
    const std::uint32_t first = LittleEndian(entry, D88_TRACK_OFFSET);
    const std::span<const BYTE> header = image.At(first, D88_SECTOR_HEADER_SIZE);
    return first != 0 && header.size() == D88_SECTOR_HEADER_SIZE && header[D88_SECTOR_HEAD.offset] <= 1 &&
           header[D88_SECTOR_SIZE_CODE.offset] <= D88_LARGEST_SIZE_CODE && LittleEndian(header, D88_SECTOR_COUNT) != 0;
}

bool HasD88Structure(CImageBytes& image)
{
    return HasD88Header(image, 0) && (DisksChainToTheEnd(image) || SectorHeaderParses(image));
}

// Where track 0 lies in the file: from its offset to the next track that the
// disk holds after it, or to the disk's end.
struct TrackZero {
    std::uint64_t start = 0;  // 0: absent
    std::uint64_t end = 0;
    std::size_t tableEntries = 0;
};

// Reads the track table of the disk at base, which runs until the first track
// begins, at the latest to its full length. Every offset must point past its
// own entry and inside the disk.
TrackZero ReadTrackTable(CImageBytes& image, std::uint64_t base, std::uint64_t diskSize)
{
    const std::span<const BYTE> entries = image.At(base + D88_TRACK_TABLE.offset, D88_TRACK_TABLE.size);
    const std::uint64_t fileEnd = D88_TRACK_TABLE.offset + entries.size();
    const std::uint64_t readable = std::min(diskSize, fileEnd);
    std::uint64_t tableEnd = D88_HEADER_SIZE;
    TrackZero zero{0, diskSize, 0};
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
    zero.tableEntries = std::size_t((tableEnd - D88_TRACK_TABLE.offset) / D88_TRACK_OFFSET_SIZE);
    if (zero.start != 0) {
        zero.start += base;
        zero.end += base;
    }
    return zero;
}

bool IsRecordOne(std::span<const BYTE> header)
{
    return header[D88_SECTOR_CYLINDER.offset] == 0 && header[D88_SECTOR_HEAD.offset] == 0 &&
           header[D88_SECTOR_RECORD.offset] == 1;
}

// What record 1's header says that an emulator reads before it boots.
void NoteRecordOne(std::span<const BYTE> header, std::uint32_t length, std::vector<std::string>& notes)
{
    const BYTE code = header[D88_SECTOR_SIZE_CODE.offset];
    if (code > D88_LARGEST_SIZE_CODE || (std::uint32_t(128) << code) != length)
        notes.push_back("record 1's size code N=" + Number(code) +
                        (code > D88_LARGEST_SIZE_CODE ? " is no size"
                                                      : " (" + Number(std::uint32_t(128) << code) + " bytes)") +
                        " disagrees with its " + Number(length) + " bytes of data");
    if (header[D88_SECTOR_STATUS.offset] == D88_STATUS_DATA_CRC_ERROR)
        notes.push_back("record 1 has status " + Hex(D88_STATUS_DATA_CRC_ERROR) +
                        " (data CRC error): an emulator will not boot it, even with a restored header");
    if (header[D88_SECTOR_DENSITY.offset] == D88_DENSITY_FM)
        notes.push_back("record 1 is single density (FM, " + Hex(D88_DENSITY_FM) +
                        "): an emulator will not boot it, even with a restored header");
}

// Walks track 0's run of sectors, each a header and its data, as many as
// the first sector counts; the boot sector is the first with cylinder 0,
// head 0 and record 1. Once it is found wholly inside the track, a later
// sector that counts otherwise or does not fit is noted, not refused, as the
// readers of emulators take it.
BootSector FindRecordOne(CImageBytes& image, std::uint64_t start, std::uint64_t end)
{
    image.Prefetch(start, std::size_t(std::min<std::uint64_t>(end - start, SIZE_MAX)));
    const auto sector = [](int index) { return "sector " + Number(index + 1) + " of track 0"; };
    std::optional<BootSector> boot;
    std::vector<std::string> notes;
    // Past record 1, what is wrong ends the walk as a note.
    const auto stop = [&](std::string what) {
        if (!boot)
            Fail(std::move(what));
        notes.push_back(std::move(what));
    };
    std::uint64_t at = start;
    int sectors = 1;  // until the first sector tells
    bool disagreed = false;
    for (int index = 0; index < sectors; ++index) {
        if (at + D88_SECTOR_HEADER_SIZE > end) {
            stop(sector(index) + ": its header at " + Hex(at) + " does not fit before the track's end at " + Hex(end));
            break;
        }
        const std::span<const BYTE> header = image.At(at, D88_SECTOR_HEADER_SIZE);
        if (header.size() < D88_SECTOR_HEADER_SIZE) {
            stop(sector(index) + ": the file ends inside its header at " + Hex(at));
            break;
        }
        const int count = int(LittleEndian(header, D88_SECTOR_COUNT));
        if (index == 0 && count == 0)
            Fail("track 0 says it holds no sectors");
        if (index == 0) {
            sectors = count;
        } else if (count != sectors && !disagreed) {
            notes.push_back(sector(index) + " says the track holds " + Number(count) + " sectors, the first said " +
                            Number(sectors));
            disagreed = true;
        }
        const std::uint32_t length = LittleEndian(header, D88_SECTOR_DATA_LENGTH);
        const std::uint64_t data = at + D88_SECTOR_HEADER_SIZE;
        const bool recordOne = !boot && IsRecordOne(header);
        if (recordOne && length == 0)
            Fail(sector(index) + ", record 1, has a data size of 0");
        if (data + length > end) {
            stop(sector(index) + ": its " + Number(length) + " bytes at " + Hex(data) +
                 " do not fit before the track's end at " + Hex(end));
            break;
        }
        if (recordOne) {
            boot = BootSector{.container = Container::D88,
                              .offset = data,
                              .trackOffset = start,
                              .sectorIndex = index,
                              .sectorSize = length,
                              .deleted = header[D88_SECTOR_DELETED.offset] != 0};
            NoteRecordOne(header, length, notes);
        }
        at = data + length;
    }
    if (!boot)
        Fail("track 0 holds no sector of cylinder 0, head 0, record 1");
    if (boot->sectorSize < std::uint32_t(HEADER_SIZE))
        Fail("its boot sector holds " + Number(boot->sectorSize) + " bytes, fewer than the " + Number(HEADER_SIZE) +
             " of the header");
    boot->sectors = sectors;
    boot->notes = std::move(notes);
    return *boot;
}

// The disk whose header starts at base, of that media and size.
BootSector ReadD88Disk(CImageBytes& image, std::uint64_t base, std::string_view media, std::uint64_t diskSize)
{
    const std::uint64_t length = image.Length();
    if (diskSize > length - base)
        Fail("disk size " + Number(diskSize) + " is past the file's end at " + Number(length) + " bytes");
    const TrackZero track = ReadTrackTable(image, base, diskSize);
    if (track.start == 0)
        Fail("track 0 is absent from the track table");
    BootSector boot = FindRecordOne(image, track.start, track.end);
    boot.disk = media;
    boot.diskOffset = base;
    boot.tableEntries = track.tableEntries;
    if (image.At(boot.offset, HEADER_SIZE).size() < std::size_t(HEADER_SIZE))
        Fail("the file ends inside the boot sector at " + Hex(boot.offset));
    return boot;
}

template <typename Reader>
BootSectorSearch Read(Container container, Reader read)
{
    try {
        return read();
    } catch (Malformed& malformed) {
        return ContainerError{container, std::move(malformed.what)};
    }
}

// Each disk in turn into found, as far as their sizes chain; what follows
// the last is noted when it is zero bytes, and an error when it is no disk.
void ReadD88(CImageBytes& image, DiskSearch& found)
{
    const std::uint64_t length = image.Length();
    std::uint64_t base = 0;
    for (;;) {
        // Checked before, unless the file changed since.
        std::string why;
        if (!HasD88Fields(image, base, &why)) {
            found.disks.push_back(ContainerError{Container::D88, std::move(why)});
            break;
        }
        const std::span<const BYTE> fields = image.At(base, D88_TRACK_TABLE.offset);
        const std::string_view media = D88MediaOf(fields[D88_MEDIA_TYPE.offset])->name;
        const std::uint64_t size = LittleEndian(fields, D88_DISK_SIZE);
        found.disks.push_back(Read(Container::D88, [&] { return ReadD88Disk(image, base, media, size); }));
        if (size > length - base)
            break;
        const std::uint64_t next = base + size;
        if (next >= length)
            break;
        if (HasD88Header(image, next)) {
            base = next;
            continue;
        }
        if (AllZero(image, next, length)) {
            found.note = Number(length - next) + " zero bytes after the last disk, at " + Hex(next);
            break;
        }
        if (HasD88Fields(image, next, &why))
            why = "its first track does not start inside its header";
        found.disks.push_back(ContainerError{
            Container::D88, "the " + Number(length - next) + " bytes at " + Hex(next) + " after disk " +
                                Number(found.disks.size()) + " are no D88 disk: " + why});
        break;
    }
}

}  // namespace

void FindBootSectors(CImageBytes& image, DiskSearch& found, ContainerChoice choice)
{
    found.disks.clear();
    found.note.clear();
    if (choice == ContainerChoice::Raw) {
        found.disks.emplace_back(BootSector{});
        return;
    }
    image.Prefetch(0, PROBE_SIZE);
    std::string why;
    std::string* reason = choice == ContainerChoice::Auto ? nullptr : &why;
    if (choice == ContainerChoice::Auto || choice == ContainerChoice::Dim) {
        if (LooksLikeDim(image, reason)) {
            found.disks.push_back(Read(Container::Dim, [&] { return ReadDim(image); }));
            return;
        }
        if (choice == ContainerChoice::Dim) {
            found.disks.emplace_back(ContainerError{Container::Dim, std::move(why)});
            return;
        }
    }
    // A D88 header is known only by its structure; forced, its fixed fields are enough.
    if (choice == ContainerChoice::Auto ? HasD88Structure(image) : HasD88Fields(image, 0, reason))
        ReadD88(image, found);
    else if (choice == ContainerChoice::D88)
        found.disks.emplace_back(ContainerError{Container::D88, std::move(why)});
    else
        found.disks.emplace_back(BootSector{});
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
