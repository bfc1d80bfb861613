// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The reference boot-sector header of an X68000 2HD floppy image and the
// rule that sorts a boot sector into one of six IPL verdicts.
#pragma once

#include "ipl_verdict.h"
#include "win32.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr int HEADER_SIZE = 36;

// One field of the header: where it lies, what the reference holds there and
// whether it takes part in the comparison. Numbers are big-endian (68000).
struct IplHeaderField {
    int offset;
    int size;
    std::string_view name;
    std::string_view bytes;  // the reference value, size bytes
    bool compared;
};

// A byte string literal with every byte it spells, NULs included.
template <std::size_t N>
constexpr std::string_view Raw(const char (&bytes)[N])
{
    return {bytes, N - 1};
}

inline constexpr std::array<IplHeaderField, 13> g_iplHeaderFields{{
    {0, 2, "branch (BRA.S to the boot program)", Raw("\x60\x1C"), true},
    {2, 12, "name \"Hudson soft \"", Raw("Hudson soft "), true},
    {14, 1, "version digit", Raw("0"), false},
    {15, 3, "version text after the digit", Raw(".00"), false},
    {18, 2, "bytes per sector", Raw("\x04\x00"), true},
    {20, 1, "sectors per cluster", Raw("\x01"), true},
    {21, 1, "number of FATs", Raw("\x02"), true},
    {22, 2, "reserved sectors", Raw("\x00\x01"), true},
    {24, 2, "root directory entries", Raw("\x00\xC0"), true},
    {26, 2, "total sectors", Raw("\x04\xD0"), true},
    {28, 1, "media descriptor", Raw("\xFE"), true},
    {29, 1, "sectors per FAT", Raw("\x02"), true},
    {30, 6, "boot program start (LEA -32(PC),A7; LEA d16(PC),A1)", Raw("\x4F\xFA\xFF\xE0\x43\xFA"), true},
}};

// Where a restored header takes the verdict's version digit.
inline constexpr int VERSION_DIGIT_OFFSET = 14;

// First two bytes of the boot sectors the rule recognises.
inline constexpr std::array<BYTE, 2> V1_BRANCH{0x60, 0x1C};
inline constexpr std::array<BYTE, 2> V2_BRANCH{0xE9, 0x1C};
inline constexpr std::array<BYTE, 2> V3_BRANCH{0x60, 0x3C};

using IplHeader = std::array<BYTE, HEADER_SIZE>;

namespace detail {
consteval IplHeader BuildHeader()
{
    IplHeader header{};
    int next = 0;
    for (const IplHeaderField& field : g_iplHeaderFields) {
        if (field.offset != next || field.bytes.size() != std::size_t(field.size))
            throw "header fields must be contiguous and match their sizes";
        for (int i = 0; i < field.size; ++i)
            header[std::size_t(field.offset + i)] = BYTE(field.bytes[std::size_t(i)]);
        next += field.size;
    }
    if (next != HEADER_SIZE)
        throw "header fields must cover the whole header";
    return header;
}

consteval std::array<bool, HEADER_SIZE> BuildComparedBytes()
{
    std::array<bool, HEADER_SIZE> compared{};
    for (const IplHeaderField& field : g_iplHeaderFields)
        for (int i = 0; i < field.size; ++i)
            compared[std::size_t(field.offset + i)] = field.compared;
    return compared;
}
}  // namespace detail

inline constexpr IplHeader g_iplHeader = detail::BuildHeader();
// Byte by byte, whether it takes part in the comparison: the rule runs on every image checked.
inline constexpr std::array<bool, HEADER_SIZE> g_comparedBytes = detail::BuildComparedBytes();

// Whether the byte at offset takes part in the comparison.
constexpr bool IsCompared(int offset) { return g_comparedBytes[std::size_t(offset)]; }
// The field that holds the byte at offset.
const IplHeaderField& FieldAt(int offset);

// The first offset of the comparison window whose byte differs from the
// reference, or none. block holds at least HEADER_SIZE bytes.
std::optional<int> FirstDifference(std::span<const BYTE> block);
// Every offset of the comparison window whose byte differs from the reference.
std::vector<int> Differences(std::span<const BYTE> block);

// The decision rule; block holds the bytes actually read from offset 0.
IplVerdict DecideIpl(std::span<const BYTE> block);

// The reference header with the verdict's version digit.
IplHeader RestoredHeader(IplVerdict verdict);
