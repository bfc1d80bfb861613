// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The fields of a container's headers, named and placed as the DIM and D88
// formats define them, and how their little-endian numbers are read.
#pragma once

#include "win32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct ContainerField {
    std::size_t offset;
    std::size_t size;
    std::string_view name;

    constexpr std::size_t End() const { return offset + size; }
};

// The field as a little-endian number of one, two or four bytes; block
// starts where the field's offset counts from and holds at least its end.
inline std::uint32_t LittleEndian(std::span<const BYTE> block, const ContainerField& field)
{
    const BYTE* bytes = block.data() + field.offset;
    switch (field.size) {
    case 1: return bytes[0];
    case 2: return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
    default:
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
               std::uint32_t(bytes[3]) << 24;
    }
}

// Whether fields follow each other without a gap from 0 to size.
template <std::size_t N>
consteval bool CoverWithoutGaps(const std::array<ContainerField, N>& fields, std::size_t size)
{
    std::size_t next = 0;
    for (const ContainerField& field : fields) {
        if (field.offset != next)
            return false;
        next = field.End();
    }
    return next == size;
}
