#include "ipl_header.h"

#include <gtest/gtest.h>

namespace {

IplHeader WithDigit(char digit)
{
    IplHeader block = g_iplHeader;
    block[VERSION_DIGIT_OFFSET] = BYTE(digit);
    return block;
}

TEST(IplHeader, ReadsHudsonSoftWithVersionZero)
{
    const std::string_view text(reinterpret_cast<const char*>(g_iplHeader.data()) + 2, 16);
    EXPECT_EQ(text, "Hudson soft 0.00");
    EXPECT_EQ(g_iplHeader[0], 0x60);
    EXPECT_EQ(g_iplHeader[35], 0xFA);
}

TEST(IplHeader, IntactVersionOneAndTwo)
{
    EXPECT_EQ(DecideIpl(WithDigit('1')), IPL_V1_OK);
    EXPECT_EQ(DecideIpl(WithDigit('2')), IPL_V2_OK);
    EXPECT_EQ(DecideIpl(g_iplHeader), IPL_UNKNOWN);
}

}  // namespace
