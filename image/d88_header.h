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
// 0x00 writable; tools write 0x10, 0x01 or 0xFF for protected, and readers take any value.
inline constexpr ContainerField D88_WRITE_PROTECT{0x1A, 1, "write-protect"};
inline constexpr ContainerField D88_MEDIA_TYPE{0x1B, 1, "media type"};
inline constexpr ContainerField D88_DISK_SIZE{0x1C, 4, "disk size"};
// A shorter table ends where the first track begins.
inline constexpr ContainerField D88_TRACK_TABLE{0x20, D88_TRACKS * D88_TRACK_OFFSET_SIZE, "track table"};
inline constexpr std::size_t D88_HEADER_SIZE = D88_TRACK_TABLE.End();  // 0x2B0 with the whole table

// The smallest disk a header can describe: its fields and one track offset.
inline constexpr std::size_t D88_SMALLEST_DISK = D88_TRACK_TABLE.offset + D88_TRACK_OFFSET_SIZE;

struct D88Media {
    BYTE code;  // the media type byte
    std::string_view name;
};

inline constexpr std::array<D88Media, 5> g_d88Media{{
    {0x00, "2D"},
    {0x10, "2DD"},
    {0x20, "2HD"},
    {0x30, "1D"},
    {0x40, "1DD"},
}};

// The header before each sector's data; offsets count from the header's start.
inline constexpr ContainerField D88_SECTOR_CYLINDER{0x00, 1, "cylinder"};
inline constexpr ContainerField D88_SECTOR_HEAD{0x01, 1, "head"};
inline constexpr ContainerField D88_SECTOR_RECORD{0x02, 1, "record"};
inline constexpr ContainerField D88_SECTOR_SIZE_CODE{0x03, 1, "size code N (128 << N bytes)"};
inline constexpr ContainerField D88_SECTOR_COUNT{0x04, 2, "sectors in this track"};
inline constexpr ContainerField D88_SECTOR_DENSITY{0x06, 1, "density"};
inline constexpr ContainerField D88_SECTOR_DELETED{0x07, 1, "deleted mark"};  // not 0: deleted data
inline constexpr ContainerField D88_SECTOR_STATUS{0x08, 1, "status"};  // the controller's result when read
inline constexpr ContainerField D88_SECTOR_RESERVED{0x09, 5, "reserved"};
inline constexpr ContainerField D88_SECTOR_DATA_LENGTH{0x0E, 2, "data length"};
inline constexpr std::size_t D88_SECTOR_HEADER_SIZE = D88_SECTOR_DATA_LENGTH.End();

// Values of a sector's header that the readers of emulators refuse to boot from.
inline constexpr BYTE D88_DENSITY_FM = 0x40;           // single density; 0x00 is MFM
inline constexpr BYTE D88_STATUS_DATA_CRC_ERROR = 0xB0;  // the data read back with a bad CRC
// The largest size code a controller knows: 128 << 7 = 16 KiB.
inline constexpr BYTE D88_LARGEST_SIZE_CODE = 7;

static_assert(CoverWithoutGaps(std::array{D88_NAME, D88_RESERVED, D88_WRITE_PROTECT, D88_MEDIA_TYPE, D88_DISK_SIZE,
                                          D88_TRACK_TABLE},
                               0x2B0));
static_assert(CoverWithoutGaps(std::array{D88_SECTOR_CYLINDER, D88_SECTOR_HEAD, D88_SECTOR_RECORD,
                                          D88_SECTOR_SIZE_CODE, D88_SECTOR_COUNT, D88_SECTOR_DENSITY,
                                          D88_SECTOR_DELETED, D88_SECTOR_STATUS, D88_SECTOR_RESERVED,
                                          D88_SECTOR_DATA_LENGTH},
                               16));
