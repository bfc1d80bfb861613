// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
#include "ipl_cases.h"
#include "ipl_header.h"

#include <gtest/gtest.h>

namespace {

class DecisionRule : public testing::TestWithParam<cases::IplCase> {};

TEST_P(DecisionRule, GivesTheVerdictOfTheTable)
{
    const cases::IplCase& c = GetParam();
    // A case shorter than the header is passed at its own length, so the rule is also tried on
    // input that ends too soon.
    const std::size_t read = std::min<std::size_t>(c.bytes.size(), HEADER_SIZE);
    EXPECT_EQ(DecideIpl(std::span<const BYTE>(c.bytes.data(), read)), c.verdict);
    // Bytes past the header never change the verdict.
    if (c.bytes.size() > std::size_t(HEADER_SIZE)) {
        EXPECT_EQ(DecideIpl(c.bytes), c.verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecisionRule, testing::ValuesIn(cases::IplCases()),
                         [](const auto& info) { return info.param.name; });

TEST(IplHeader, ReadsHudsonSoftWithVersionZero)
{
    // The text fills offsets 2 to 17, after the first two bytes. A view of fixed length is used
    // because nothing here ends the text with a zero.
    const std::string_view text(reinterpret_cast<const char*>(g_iplHeader.data()) + 2, 16);
    EXPECT_EQ(text, "Hudson soft 0.00");
    EXPECT_EQ(g_iplHeader[0], 0x60);
    EXPECT_EQ(g_iplHeader[35], 0xFA);
}

TEST(IplHeader, RestoredHeaderIsTheTableWithTheVerdictsDigit)
{
    for (const IplVerdict v : {IPL_V2_ALTERED, IPL_V1_ALTERED, IPL_V1_OK, IPL_V2_OK}) {
        const IplHeader restored = RestoredHeader(v);
        for (int i = 0; i < HEADER_SIZE; ++i)
            EXPECT_EQ(restored[std::size_t(i)], i == VERSION_DIGIT_OFFSET ? cases::Oracle(v).digit : g_iplHeader[std::size_t(i)])
                << "verdict " << v << " offset " << i;
        // The restored header must be judged as good: a positive verdict comes back as itself, a
        // negative one as its negation, which is the same version unaltered.
        EXPECT_EQ(DecideIpl(restored), v > 0 ? v : IplVerdict(-v));
    }
}

}  // namespace
