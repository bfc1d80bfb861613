// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The D88 image: a header with the disk's name, write protection, media and
// size and a table of where each track starts, then the tracks, each a run
// of sectors that carry a 16-byte header of their own before their data.
#pragma once

#include "container_field.h"

#include <array>
#include <string_view>

inline constexpr std::size_t D88_TRACKS = 164;
// One entry of the track table, from the entry's start; 0 for an absent track.
inline constexpr ContainerField D88_TRACK_OFFSET{0x00, 4, "track offset"};
inline constexpr std::size_t D88_TRACK_OFFSET_SIZE = D88_TRACK_OFFSET.size;

inline constexpr ContainerField D88_NAME{0x00, 17, "name"};
inline constexpr ContainerField D88_RESERVED{0x11, 9, "reserved"};
inline constexpr ContainerField D88_WRITE_PROTECT{0x1A, 1, "write-protect"};
inline constexpr ContainerField D88_MEDIA_TYPE{0x1B, 1, "media type"};
inline constexpr ContainerField D88_DISK_SIZE{0x1C, 4, "disk size"};
// A shorter table ends where the first track begins.
inline constexpr ContainerField D88_TRACK_TABLE{0x20, D88_TRACKS * D88_TRACK_OFFSET_SIZE, "track table"};
inline constexpr std::size_t D88_HEADER_SIZE = D88_TRACK_TABLE.End();  // 0x2B0 with the whole table

// The smallest disk a header can describe: its fields and one track offset.
inline constexpr std::size_t D88_SMALLEST_DISK = D88_TRACK_TABLE.offset + D88_TRACK_OFFSET_SIZE;

inline constexpr BYTE D88_WRITABLE = 0x00;
inline constexpr BYTE D88_WRITE_PROTECTED = 0x10;

struct D88Media {
    BYTE code;  // the media type byte
    std::string_view name;
};

inline constexpr std::array<D88Media, 3> g_d88Media{{
    {0x00, "2D"},
    {0x10, "2DD"},
    {0x20, "2HD"},
}};

// The header before each sector's data; offsets count from the header's start.
inline constexpr ContainerField D88_SECTOR_CYLINDER{0x00, 1, "cylinder"};
inline constexpr ContainerField D88_SECTOR_HEAD{0x01, 1, "head"};
inline constexpr ContainerField D88_SECTOR_RECORD{0x02, 1, "record"};
inline constexpr ContainerField D88_SECTOR_SIZE_CODE{0x03, 1, "size code N (128 << N bytes)"};
inline constexpr ContainerField D88_SECTOR_COUNT{0x04, 2, "sectors in this track"};
inline constexpr ContainerField D88_SECTOR_DENSITY{0x06, 1, "density"};
inline constexpr ContainerField D88_SECTOR_DELETED{0x07, 1, "deleted mark"};  // not 0: deleted data
inline constexpr ContainerField D88_SECTOR_STATUS{0x08, 1, "status"};
inline constexpr ContainerField D88_SECTOR_RESERVED{0x09, 5, "reserved"};
inline constexpr ContainerField D88_SECTOR_DATA_LENGTH{0x0E, 2, "data length"};
inline constexpr std::size_t D88_SECTOR_HEADER_SIZE = D88_SECTOR_DATA_LENGTH.End();

static_assert(CoverWithoutGaps(std::array{D88_NAME, D88_RESERVED, D88_WRITE_PROTECT, D88_MEDIA_TYPE, D88_DISK_SIZE,
                                          D88_TRACK_TABLE},
                               0x2B0));
static_assert(CoverWithoutGaps(std::array{D88_SECTOR_CYLINDER, D88_SECTOR_HEAD, D88_SECTOR_RECORD,
                                          D88_SECTOR_SIZE_CODE, D88_SECTOR_COUNT, D88_SECTOR_DENSITY,
                                          D88_SECTOR_DELETED, D88_SECTOR_STATUS, D88_SECTOR_RESERVED,
                                          D88_SECTOR_DATA_LENGTH},
                               16));
