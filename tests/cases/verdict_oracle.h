// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// What every verdict must mean, written out from the program's documented
// behaviour independently of the tables the program reads: the one place in
// the tests where a verdict's texts are written. Tests hold what the window
// and kestrin-check show and write against it, never the tables themselves.
#pragma once

#include "ipl_verdict.h"

#include <stdexcept>
#include <string>

namespace cases {

struct ExpectedVerdict {
    IplVerdict verdict;
    BYTE digit;        // byte 14 of the restored header
    bool altered;
    bool repairable;   // the window and kestrin-check make a repaired copy
    std::string token;
    std::string line;  // the verdict's log line
    std::string box;   // the box after it; empty: none
    int exitBit;       // kestrin-check's exit status bit
    std::string checkLine;  // kestrin-check's verdict text in English (in Japanese it is line)
};

inline const ExpectedVerdict& Oracle(IplVerdict verdict)
{
    static const ExpectedVerdict all[] = {
        {IPL_V2_ALTERED, '2', true, true, "v2-altered", "IPLバージョン2 おそらく改竄されています！", "", 1, "IPL version 2, probably altered!"},
        {IPL_V1_ALTERED, '1', true, true, "v1-altered", "IPLバージョン1 おそらく改竄されています！", "", 1, "IPL version 1, probably altered!"},
        {IPL_UNKNOWN, '0', false, false, "unknown", "IPLバージョン不明。", "ごめんなさい、IPLのバージョンが不明です。", 2, "IPL version unknown."},
        {IPL_V1_OK, '1', false, true, "v1-ok", "IPLバージョン1 正常。", "IPLバージョン1ですが、改竄されていないと思います。", 0, "IPL version 1, intact."},
        {IPL_V2_OK, '2', false, true, "v2-ok", "IPLバージョン2 正常。", "IPLバージョン2ですが、改竄されていないと思います。", 0, "IPL version 2, intact."},
        {IPL_V3_OR_LATER, '3', false, false, "v3-or-later", "IPLバージョン3以上 未対応。",
         "ごめんなさい、IPLバージョン3以上には対応していません。", 2, "IPL version 3 or later, not supported."},
    };
    for (const ExpectedVerdict& expected : all)
        if (expected.verdict == verdict)
            return expected;
    throw std::out_of_range("no such verdict");
}

inline constexpr IplVerdict ALL_VERDICTS[] = {IPL_V2_ALTERED, IPL_V1_ALTERED, IPL_UNKNOWN,
                                              IPL_V1_OK,      IPL_V2_OK,      IPL_V3_OR_LATER};

}  // namespace cases
