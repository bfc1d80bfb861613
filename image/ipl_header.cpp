// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "ipl_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool StartsWith(std::span<const BYTE> block, const std::array<BYTE, 2>& start)
{
    return std::equal(start.begin(), start.end(), block.begin());
}

bool Differs(std::span<const BYTE> block, int offset)
{
    return IsCompared(offset) && block[std::size_t(offset)] != g_iplHeader[std::size_t(offset)];
}

// The bytes from offset as one word, in the machine's order.
template <typename Word>
Word Load(std::span<const BYTE> bytes, std::size_t offset)
{
    Word word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// 0xFF where a byte is compared, 0 where not.
constexpr std::array<BYTE, HEADER_SIZE> g_comparedMask = [] {
    std::array<BYTE, HEADER_SIZE> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = g_comparedBytes[i] ? 0xFF : 0x00;
    return bytes;
}();

// Whether a compared byte of the word at offset differs from the reference.
template <typename Word>
bool WordDiffers(std::span<const BYTE> block, std::size_t offset)
{
    return ((Load<Word>(block, offset) ^ Load<Word>(g_iplHeader, offset)) & Load<Word>(g_comparedMask, offset)) != 0;
}

}  // namespace

const IplHeaderField& FieldAt(int offset)
{
    const auto field = std::find_if(g_iplHeaderFields.begin(), g_iplHeaderFields.end(),
                                    [offset](const IplHeaderField& f) { return offset < f.offset + f.size; });
    return *field;
}

std::optional<int> FirstDifference(std::span<const BYTE> block)
{
    // Most images hold the reference, and an altered one differs in a few
    // bytes: words compared under the mask find the word, then its byte.
    static_assert(HEADER_SIZE % sizeof(std::uint64_t) == sizeof(std::uint32_t));
    for (std::size_t at = 0; at < std::size_t(HEADER_SIZE); at += sizeof(std::uint64_t)) {
        const std::size_t end = std::min(at + sizeof(std::uint64_t), std::size_t(HEADER_SIZE));
        if (end - at == sizeof(std::uint64_t) ? !WordDiffers<std::uint64_t>(block, at)
                                               : !WordDiffers<std::uint32_t>(block, at))
            continue;
        for (std::size_t offset = at; offset < end; ++offset)
            if (Differs(block, int(offset)))
                return int(offset);
    }
    return std::nullopt;
}

std::vector<int> Differences(std::span<const BYTE> block)
{
    std::vector<int> offsets;
    for (int offset = 0; offset < HEADER_SIZE; ++offset)
        if (Differs(block, offset))
            offsets.push_back(offset);
    return offsets;
}

IplVerdict DecideIpl(std::span<const BYTE> block)
{
    if (block.size() < std::size_t(HEADER_SIZE))
        return IPL_UNKNOWN;
    if (StartsWith(block, V3_BRANCH))
        return IPL_V3_OR_LATER;
    const bool v1 = StartsWith(block, V1_BRANCH);
    if (!v1 && !StartsWith(block, V2_BRANCH))
        return IPL_UNKNOWN;
    if (FirstDifference(block))
        return v1 ? IPL_V1_ALTERED : IPL_V2_ALTERED;
    switch (block[VERSION_DIGIT_OFFSET]) {
    case '1': return IPL_V1_OK;
    case '2': return IPL_V2_OK;
    default: return IPL_UNKNOWN;
    }
}

IplHeader RestoredHeader(IplVerdict verdict)
{
    IplHeader header = g_iplHeader;
    header[VERSION_DIGIT_OFFSET] = VersionDigit(verdict);
    return header;
}
