// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "ipl_header.h"

#include <algorithm>

namespace {

bool StartsWith(std::span<const BYTE> block, const std::array<BYTE, 2>& start)
{
    return std::equal(start.begin(), start.end(), block.begin());
}

bool Differs(std::span<const BYTE> block, int offset)
{
    return IsCompared(offset) && block[std::size_t(offset)] != g_iplHeader[std::size_t(offset)];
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
    // Most images hold the reference: one pass without a branch tells them.
    static constexpr std::array<BYTE, HEADER_SIZE> mask = [] {
        std::array<BYTE, HEADER_SIZE> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = g_comparedBytes[i] ? 0xFF : 0x00;
        return bytes;
    }();
    BYTE differs = 0;
    for (std::size_t i = 0; i < mask.size(); ++i)
        differs |= BYTE((block[i] ^ g_iplHeader[i]) & mask[i]);
    if (differs == 0)
        return std::nullopt;
    for (int offset = 0; offset < HEADER_SIZE; ++offset)
        if (Differs(block, offset))
            return offset;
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
