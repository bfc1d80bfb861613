// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "disk_images.h"

#include "test_support.h"

#include <algorithm>
#include <stdexcept>

namespace testutil {

namespace {

// Assembles DIM and D88 disk images as byte vectors in memory. DimImage sizes its vector up front
// and fills it at computed offsets, while BuildD88 appends one sector at a time, so the offsets it
// stores in the table and hands back are the vector's length at that moment. D88Track and
// D88Tracks prepare the sector lists that BuildD88 takes. Contents come from Numbered, seeded by
// position, with boot bytes laid over the start of the first track afterwards.
constexpr std::size_t DIM_SIGNATURE_AT = 0xAB;
constexpr std::size_t D88_PROTECT_AT = 0x1A;
constexpr std::size_t D88_MEDIA_AT = 0x1B;
constexpr std::size_t D88_SIZE_AT = 0x1C;
constexpr std::size_t D88_TABLE_AT = 0x20;

// The range must already lie inside bytes: std::copy overwrites in place and neither grows the
// vector nor checks its end.
void Put(std::vector<BYTE>& bytes, std::size_t offset, std::span<const BYTE> what)
{
    std::copy(what.begin(), what.end(), bytes.begin() + std::ptrdiff_t(offset));
}

// Numbered bytes as Pattern gives them, from a place that differs from track
// to track and sector to sector.
std::vector<BYTE> Numbered(std::size_t size, std::size_t seed)
{
    std::vector<BYTE> bytes(size);
    // Enters Pattern's sequence at index seed % 4093. Track 1 of a DIM has seed 138, so its first
    // byte is 138 * 7 = 966, which BYTE cuts to 198.
    for (std::size_t i = 0, n = seed % 4093; i < size; ++i, ++n)
        bytes[i] = BYTE(n * 7 + n / 251);
    return bytes;
}

}  // namespace

// The value 0x2B0 in 4 bytes becomes B0 02 00 00. A size of 2 drops the upper 16 bits, and size
// may not pass 4, the width of value. Writing past the end throws through at().
void PutLittleEndian(std::vector<BYTE>& bytes, std::size_t offset, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.at(offset + std::size_t(i)) = BYTE(value >> (8 * i));
}

const std::vector<DimGeometry>& DimGeometries()
{
    // Built once, on the first call, and kept until the program ends, so the references that
    // DimGeometryOf returns stay valid.
    static const std::vector<DimGeometry> all{
        {0, "2HD", 8, 1024}, {1, "2HS", 9, 1024}, {2, "2HC", 15, 512}, {3, "2HDE", 9, 1024}, {9, "2HQ", 18, 512},
    };
    return all;
}

const DimGeometry& DimGeometryOf(BYTE type)
{
    for (const DimGeometry& geometry : DimGeometries())
        if (geometry.type == type)
            return geometry;
    throw std::out_of_range("no DIM type " + std::to_string(type));
}

std::vector<BYTE> DimImage(const DimDisk& disk)
{
    std::vector<int> stored = disk.stored;
    // Tracks lie in the file by ascending number, whatever order the test gave: stored {3, 0} puts
    // track 0 at 0x100 and track 3 at 0x100 + trackSize.
    std::sort(stored.begin(), stored.end());
    std::vector<BYTE> bytes(DIM_HEADER + stored.size() * disk.trackSize, 0x00);
    bytes[0] = disk.type;
    for (const int track : stored)
        bytes.at(1 + std::size_t(track)) = 0x01;
    const std::string signature = "DIFC HEADER";
    std::copy(signature.begin(), signature.end(), bytes.begin() + DIM_SIGNATURE_AT);
    // i is the place in the file and stored[i] the track number. The seed uses the number, so a
    // track holds the same bytes however many tracks before it are left out.
    for (std::size_t i = 0; i < stored.size() && i < disk.numberedTracks; ++i)
        Put(bytes, DIM_HEADER + i * disk.trackSize, Numbered(disk.trackSize, std::size_t(stored[i]) * 131 + 7));
    // Must follow the numbering, which would overwrite it. After the sort track 0 can only be
    // first; when it is not stored, boot is not written.
    if (!stored.empty() && stored[0] == 0)
        Put(bytes, DIM_HEADER, disk.boot);
    return bytes;
}

D88Image BuildD88(const D88Disk& disk)
{
    D88Image image;
    // The full 164 entries end at 0x20 + 4 * 164 = 0x2B0, which is D88_FULL_TABLE. disk.tracks may
    // not be longer than tableEntries, or its entries would run into sector data.
    const std::size_t tableEnd = D88_TABLE_AT + 4 * disk.tableEntries;
    image.bytes.assign(tableEnd, 0x00);
    std::copy_n(disk.name.begin(), std::min<std::size_t>(disk.name.size(), 16), image.bytes.begin());
    image.bytes[D88_PROTECT_AT] = disk.writeProtect;
    image.bytes[D88_MEDIA_AT] = disk.media;
    for (std::size_t track = 0; track < disk.tracks.size(); ++track) {
        const std::vector<D88Sector>& run = disk.tracks[track];
        // Absent tracks get an entry here and in sectorAt too, so both share their index with
        // disk.tracks.
        image.trackAt.push_back(run.empty() ? 0 : image.bytes.size());
        image.sectorAt.emplace_back();
        if (run.empty())
            continue;
        // Written before the first sector is appended, while the length is still the track's
        // start. An absent track keeps the 0 from assign.
        PutLittleEndian(image.bytes, D88_TABLE_AT + 4 * track, std::uint32_t(image.bytes.size()), 4);
        for (const D88Sector& sector : run) {
            const std::size_t at = image.bytes.size();
            image.sectorAt.back().push_back(at);
            // The zero fill also supplies the header bytes 9 to 13, which no line below sets.
            image.bytes.resize(at + D88_SECTOR_HEADER + sector.data.size(), 0x00);
            image.bytes[at + 0] = sector.cylinder;
            image.bytes[at + 1] = sector.head;
            image.bytes[at + 2] = sector.record;
            image.bytes[at + 3] = sector.sizeCode;
            PutLittleEndian(image.bytes, at + 4, std::uint32_t(run.size()), 2);
            image.bytes[at + 6] = sector.density;
            image.bytes[at + 7] = sector.deleted;
            image.bytes[at + 8] = sector.status;
            PutLittleEndian(image.bytes, at + 14, std::uint32_t(sector.data.size()), 2);
            Put(image.bytes, at + D88_SECTOR_HEADER, sector.data);
        }
    }
    // The total is known only once the last sector is in.
    PutLittleEndian(image.bytes, D88_SIZE_AT, std::uint32_t(image.bytes.size()), 4);
    return image;
}

std::vector<D88Sector> D88Track(BYTE cylinder, BYTE head, BYTE sizeCode, const std::vector<int>& records,
                                std::span<const BYTE> boot)
{
    std::vector<D88Sector> run;
    for (const int record : records) {
        D88Sector sector;
        sector.cylinder = cylinder;
        sector.head = head;
        sector.record = BYTE(record);
        sector.sizeCode = sizeCode;
        // The seed differs between neighbours: cylinder 1, head 0, record 2 gives 2 * 37 + 2 = 76.
        // A sizeCode of 3 makes 128 << 3 = 1024 bytes.
        sector.data = Numbered(std::size_t(128) << sizeCode, std::size_t(cylinder * 2 + head) * 37 + std::size_t(record));
        // boot must fit in one sector, as the copy does not grow sector.data.
        if (cylinder == 0 && head == 0 && record == 1)
            std::copy(boot.begin(), boot.end(), sector.data.begin());
        run.push_back(std::move(sector));
    }
    return run;
}

std::vector<std::vector<D88Sector>> D88Tracks(int cylinders, int sectors, BYTE sizeCode, std::span<const BYTE> boot)
{
    std::vector<int> records;
    for (int record = 1; record <= sectors; ++record)
        records.push_back(record);
    std::vector<std::vector<D88Sector>> tracks;
    // Heads alternate within a cylinder, so a track's index is cylinder * 2 + head, the order of
    // the D88 table.
    for (int cylinder = 0; cylinder < cylinders; ++cylinder)
        for (BYTE head = 0; head < 2; ++head)
            tracks.push_back(D88Track(BYTE(cylinder), head, sizeCode, records, boot));
    return tracks;
}

}  // namespace testutil
