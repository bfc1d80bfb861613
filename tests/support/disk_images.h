// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Builders of DIM and D88 images for the tests, the fuzzer and the
// benchmarks. They lay the formats out from their own description, apart
// from the readers' tables, so that a fault in those tables shows. Track data
// is numbered bytes unless the image is to have holes.
#pragma once

#include "win32.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testutil {

// Writes value into size bytes at offset, least significant first.
void PutLittleEndian(std::vector<BYTE>& bytes, std::size_t offset, std::uint32_t value, int size);

// The DIM disk types: the type byte, its name and its tracks' geometry.
struct DimGeometry {
    BYTE type;
    std::string name;
    int sectors;
    int sectorSize;

    std::size_t TrackSize() const { return std::size_t(sectors) * std::size_t(sectorSize); }
};
const std::vector<DimGeometry>& DimGeometries();
const DimGeometry& DimGeometryOf(BYTE type);

inline constexpr std::size_t DIM_HEADER = 0x100;

struct DimDisk {
    BYTE type = 0x00;
    std::size_t trackSize = 8 * 1024;
    std::vector<int> stored{0, 1};  // the tracks flagged as stored
    std::vector<BYTE> boot;         // what track 0 starts with
    // Stored tracks after this many hold zeros, so that a file of them can have holes.
    std::size_t numberedTracks = 2;
};
// The header (type, flags, "DIFC HEADER" at 0xAB), then each stored track in order.
std::vector<BYTE> DimImage(const DimDisk& disk);

inline constexpr std::size_t D88_FULL_TABLE = 0x2B0;
inline constexpr std::size_t D88_SECTOR_HEADER = 16;

struct D88Sector {
    BYTE cylinder = 0;
    BYTE head = 0;
    BYTE record = 1;
    BYTE sizeCode = 3;
    BYTE density = 0x00;
    BYTE deleted = 0x00;
    BYTE status = 0x00;
    std::vector<BYTE> data;  // its length is the data length
};

struct D88Disk {
    std::string name = "KESTRIN";
    BYTE writeProtect = 0x00;
    BYTE media = 0x20;
    std::size_t tableEntries = 164;  // fewer: a short table, ending where the first track starts
    std::vector<std::vector<D88Sector>> tracks;  // in order; an empty one is absent (offset 0)
};

struct D88Image {
    std::vector<BYTE> bytes;
    std::vector<std::uint64_t> trackAt;                 // 0 for an absent track
    std::vector<std::vector<std::uint64_t>> sectorAt;   // where each sector's header starts
};
// The header with its table, then the tracks in order, each sector's count the run's length.
D88Image BuildD88(const D88Disk& disk);

// A run of sectors of 128 << sizeCode numbered bytes on cylinder and head,
// with these records in this order; on cylinder 0, head 0, record 1 starts with boot.
std::vector<D88Sector> D88Track(BYTE cylinder, BYTE head, BYTE sizeCode, const std::vector<int>& records,
                                std::span<const BYTE> boot = {});
// Every track of a disk of cylinders × 2 heads, records 1 to sectors in order; boot in track 0.
std::vector<std::vector<D88Sector>> D88Tracks(int cylinders, int sectors, BYTE sizeCode, std::span<const BYTE> boot);

}  // namespace testutil
