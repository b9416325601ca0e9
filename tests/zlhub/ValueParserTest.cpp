// The numbers and byte strings typed on zlhub's command line.
#include "tools/zlhub/ValueParser.h"

#include <gtest/gtest.h>

using namespace zlhub;

namespace {

// An empty `expected` means that the text must be refused.
struct ValueCase {
    const char *text;
    std::optional<uint32_t> expected;
};

TEST(ValueParser, ValuesFitting32BitsSignedOrUnsigned)
{
    // Accepts from -2147483648 to 4294967295, the signed and unsigned ranges joined, and one step
    // beyond either end is refused. A negative number becomes its two's complement: -5 is 2^32 -
    // 5, 0xFFFFFFFB. A sign goes with decimal only.
    const ValueCase cases[] = {
        {"0", 0u},
        {"5", 5u},
        {"-5", 0xFFFFFFFBu},
        {"-2147483648", 0x80000000u},
        {"-2147483649", std::nullopt},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x18", 0x18u},
        {"0XfFfFfFfF", 0xFFFFFFFFu},
        {"0x100000000", std::nullopt},
        {"0x", std::nullopt},
        {"-0x5", std::nullopt},
        {"+5", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"12x", std::nullopt},
        {" 1", std::nullopt},
        {"0x-1", std::nullopt},
    };
    for (const ValueCase &c : cases)
        EXPECT_EQ(ValueParser::parseValue(c.text), c.expected) << c.text;
}

TEST(ValueParser, UnsignedNumbersUpToTheirMaximum)
{
    // The maximum itself is allowed, and 0x101 is 257, one above it. Here -1 is refused, not
    // wrapped as parseValue does.
    EXPECT_EQ(ValueParser::parseUnsigned("256", 256), 256u);
    EXPECT_EQ(ValueParser::parseUnsigned("0x101", 256), std::nullopt);
    EXPECT_EQ(ValueParser::parseUnsigned("-1", 256), std::nullopt);
}

struct BytesCase {
    const char *text;
    std::optional<std::vector<uint8_t>> expected;
};

TEST(ValueParser, HexBytePairsWithOptionalSeparators)
{
    // Separators may stand around pairs but not inside one, so "0 1" is refused. Text without a
    // single pair gives no value, not an empty list.
    const BytesCase cases[] = {
        {"0102ff", std::vector<uint8_t>{0x01, 0x02, 0xFF}},
        {"01 02:Ab", std::vector<uint8_t>{0x01, 0x02, 0xAB}},
        {" 7f ", std::vector<uint8_t>{0x7F}},
        {"1", std::nullopt},
        {"0 1", std::nullopt},
        {"0g", std::nullopt},
        {"01-02", std::nullopt},
        {"", std::nullopt},
        {" : ", std::nullopt},
    };
    for (const BytesCase &c : cases)
        EXPECT_EQ(ValueParser::parseHexBytes(c.text), c.expected) << c.text;
}

} // namespace
