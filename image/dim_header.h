// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The DIM image: a 256-byte header, then every track it stores, in order.
// The header names the disk type and says for each track whether it is
// stored; the text "DIFC HEADER" marks it.
#pragma once

#include "container_field.h"

#include <array>
#include <string_view>

inline constexpr std::size_t DIM_HEADER_SIZE = 0x100;
inline constexpr std::size_t DIM_TRACKS = 170;  // 85 cylinders of two heads

inline constexpr ContainerField DIM_DISK_TYPE{0x00, 1, "disk type"};
inline constexpr ContainerField DIM_TRACK_FLAGS{0x01, DIM_TRACKS, "stored-track flags"};  // 0: not stored
inline constexpr ContainerField DIM_SIGNATURE{0xAB, 11, "signature"};
inline constexpr std::string_view DIM_SIGNATURE_TEXT = "DIFC HEADER";

// Stored tracks follow the header, so track 0, when stored, starts right after it.
inline constexpr std::size_t DIM_FIRST_TRACK = DIM_HEADER_SIZE;

struct DimDiskType {
    BYTE code;  // the disk type byte
    std::string_view name;
    int sectorsPerTrack;
    int sectorSize;  // bytes
};

inline constexpr std::array<DimDiskType, 5> g_dimDiskTypes{{
    {0, "2HD", 8, 1024},
    {1, "2HS", 9, 1024},
    {2, "2HC", 15, 512},
    {3, "2HDE", 9, 1024},
    {9, "2HQ", 18, 512},
}};

static_assert(DIM_TRACK_FLAGS.End() == DIM_SIGNATURE.offset && DIM_SIGNATURE.End() <= DIM_HEADER_SIZE);
static_assert(DIM_SIGNATURE_TEXT.size() == DIM_SIGNATURE.size);
