// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What the program says of each verdict: the log line, and the message box
// that follows it, if any.
#pragma once

#include "ipl_verdict.h"

#include <array>
#include <cstddef>

struct IplVerdictTexts {
    IplVerdict verdict;
    const char* line;
    const char* box;  // null: no box
};

// In the order of the values, as g_iplVerdicts.
inline constexpr std::array<IplVerdictTexts, 6> g_iplVerdictTexts{{
    {IPL_V2_ALTERED, "IPLバージョン2 おそらく改竄されています！", nullptr},
    {IPL_V1_ALTERED, "IPLバージョン1 おそらく改竄されています！", nullptr},
    {IPL_UNKNOWN, "IPLバージョン不明。", "ごめんなさい、IPLのバージョンが不明です。"},
    {IPL_V1_OK, "IPLバージョン1 正常。", "IPLバージョン1ですが、改竄されていないと思います。"},
    {IPL_V2_OK, "IPLバージョン2 正常。", "IPLバージョン2ですが、改竄されていないと思います。"},
    {IPL_V3_OR_LATER, "IPLバージョン3以上 未対応。", "ごめんなさい、IPLバージョン3以上には対応していません。"},
}};

constexpr const IplVerdictTexts& VerdictTextsOf(IplVerdict verdict)
{
    return g_iplVerdictTexts[std::size_t(verdict - IPL_V2_ALTERED)];
}

static_assert([] {
    for (std::size_t i = 0; i < g_iplVerdictTexts.size(); ++i)
        if (g_iplVerdictTexts[i].verdict != g_iplVerdicts[i].verdict)
            return false;
    return true;
}(), "g_iplVerdictTexts is indexed by the verdict's value");
