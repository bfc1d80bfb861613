// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// The six verdicts of the decision rule and what each one means: the version
// it is taken for, whether it is suspected of alteration, whether a repaired
// copy is made and its stable token. Every user of a verdict asks this table.
#pragma once

#include "win32.h"

#include <array>
#include <cstddef>
#include <string_view>

enum IplVerdict : int {
    IPL_V2_ALTERED = -2,
    IPL_V1_ALTERED = -1,
    IPL_UNKNOWN = 0,
    IPL_V1_OK = 1,
    IPL_V2_OK = 2,
    IPL_V3_OR_LATER = 3,
};

struct IplVerdictInfo {
    IplVerdict verdict;
    int version;             // the IPL version taken for: 0 none, 3 stands for 3 and later
    bool altered;            // suspected of alteration
    bool repairable;         // a repaired copy is made, carrying the version's digit
    std::string_view token;  // the verdict's name in kestrin-check's output
};

// In the order of the values, from IPL_V2_ALTERED up.
inline constexpr std::array<IplVerdictInfo, 6> g_iplVerdicts{{
    {IPL_V2_ALTERED, 2, true, true, "v2-altered"},
    {IPL_V1_ALTERED, 1, true, true, "v1-altered"},
    {IPL_UNKNOWN, 0, false, false, "unknown"},
    {IPL_V1_OK, 1, false, true, "v1-ok"},
    {IPL_V2_OK, 2, false, true, "v2-ok"},
    {IPL_V3_OR_LATER, 3, false, false, "v3-or-later"},
}};

constexpr const IplVerdictInfo& DescribeVerdict(IplVerdict verdict)
{
    return g_iplVerdicts[std::size_t(verdict - IPL_V2_ALTERED)];
}

// The character a restored header carries as its version digit.
constexpr BYTE VersionDigit(IplVerdict verdict) { return BYTE('0' + DescribeVerdict(verdict).version); }

static_assert([] {
    for (std::size_t i = 0; i < g_iplVerdicts.size(); ++i)
        if (g_iplVerdicts[i].verdict != IplVerdict(IPL_V2_ALTERED + int(i)))
            return false;
    return true;
}(), "g_iplVerdicts is indexed by the verdict's value");
