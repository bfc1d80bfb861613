// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// One table of boot sectors and the verdicts they must get, shared by every
// program that applies the decision rule: the image core, the window's
// analysis and the command-line checker.
#pragma once

#include "ipl_header.h"
#include "verdict_oracle.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cases {

struct IplCase {
    std::string name;          // usable as a file name and a test name
    std::vector<BYTE> bytes;   // the whole file
    IplVerdict verdict;
};

// Test runners name a case by its name, not by its bytes.
inline void PrintTo(const IplCase& c, std::ostream* os) { *os << c.name; }

inline std::vector<BYTE> Header(char digit = '0')
{
    std::vector<BYTE> bytes(g_iplHeader.begin(), g_iplHeader.end());
    bytes[VERSION_DIGIT_OFFSET] = BYTE(digit);
    return bytes;
}

inline std::vector<BYTE> With(std::vector<BYTE> bytes, std::size_t offset, BYTE value)
{
    bytes[offset] = value;
    return bytes;
}

inline std::vector<BYTE> Resized(std::vector<BYTE> bytes, std::size_t size, BYTE fill = 0xA5)
{
    bytes.resize(size, fill);
    return bytes;
}

// The image a repair must produce: the restored header, then the input from byte 36 on.
inline std::vector<BYTE> Repaired(const std::vector<BYTE>& input, IplVerdict verdict)
{
    const IplHeader header = RestoredHeader(verdict);
    std::vector<BYTE> out(input);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

inline std::vector<IplCase> IplCases()
{
    std::vector<IplCase> all{
        {"v1_intact", Header('1'), IPL_V1_OK},
        {"v2_intact", Header('2'), IPL_V2_OK},
        {"digit_0", Header('0'), IPL_UNKNOWN},
        {"digit_3", Header('3'), IPL_UNKNOWN},
        {"digit_9", Header('9'), IPL_UNKNOWN},
        {"digit_FF", Header(char(0xFF)), IPL_UNKNOWN},
        {"v1_version_text_changed", With(With(With(Header('1'), 15, 'x'), 16, 0), 17, 0xFF), IPL_V1_OK},
        {"v2_version_text_changed", With(Header('2'), 16, '9'), IPL_V2_OK},
        {"e91c_then_table", With(With(Header('0'), 0, 0xE9), 1, 0x1C), IPL_V2_ALTERED},
        {"e91c_then_zeros", With(With(std::vector<BYTE>(HEADER_SIZE, 0), 0, 0xE9), 1, 0x1C), IPL_V2_ALTERED},
        {"e91c_digit_1", With(With(Header('1'), 0, 0xE9), 1, 0x1C), IPL_V2_ALTERED},
        {"603c_then_table", With(Header('1'), 1, 0x3C), IPL_V3_OR_LATER},
        {"603c_then_zeros", With(With(std::vector<BYTE>(HEADER_SIZE, 0), 0, 0x60), 1, 0x3C), IPL_V3_OR_LATER},
        {"603c_35_bytes", Resized(With(Header('1'), 1, 0x3C), 35), IPL_UNKNOWN},
        {"1c60_swapped", With(With(Header('1'), 0, 0x1C), 1, 0x60), IPL_UNKNOWN},
        {"zeros", std::vector<BYTE>(HEADER_SIZE, 0), IPL_UNKNOWN},
        {"empty", {}, IPL_UNKNOWN},
        {"one_byte", {0x60}, IPL_UNKNOWN},
        {"v1_35_bytes", Resized(Header('1'), 35), IPL_UNKNOWN},
        {"v1_with_image", Resized(Header('1'), 4096), IPL_V1_OK},
        {"v2_with_image", Resized(Header('2'), 1261568, 0x00), IPL_V2_OK},
        {"v1_altered_with_image", Resized(With(Header('1'), 29, 0x03), 2048), IPL_V1_ALTERED},
        {"v3_with_image", Resized(With(Header('2'), 1, 0x3C), 1024), IPL_V3_OR_LATER},
        {"unknown_with_image", Resized(std::vector<BYTE>(HEADER_SIZE, 0x4E), 1024), IPL_UNKNOWN},
    };
    // Every byte of the comparison window changed on its own, after both intact starts.
    for (int offset = 1; offset < HEADER_SIZE; ++offset) {
        if (!IsCompared(offset))
            continue;
        for (const char digit : {'1', '2'}) {
            const auto at = std::size_t(offset);
            // The version text plays no part: a 60 1C start with any digit is version 1.
            const IplVerdict verdict = offset == 1 ? IPL_UNKNOWN : IPL_V1_ALTERED;
            all.push_back({std::string("v") + digit + "_byte_" + std::to_string(offset) + "_changed",
                           With(Header(digit), at, BYTE(g_iplHeader[at] ^ 0x01)), verdict});
        }
    }
    all.push_back({"byte_0_changed", With(Header('1'), 0, 0x61), IPL_UNKNOWN});
    return all;
}

// The case called name in all; a name no case has fails the test that asks.
template <class Case>
const Case& Named(const std::vector<Case>& all, std::string_view name)
{
    const auto found = std::find_if(all.begin(), all.end(), [name](const Case& c) { return c.name == name; });
    if (found == all.end())
        throw std::runtime_error("no case " + std::string(name));
    return *found;
}

inline const IplCase& IplCaseNamed(std::string_view name)
{
    static const std::vector<IplCase> all = IplCases();
    return Named(all, name);
}

}  // namespace cases
