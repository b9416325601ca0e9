// The trace formatter and the byte routines.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/trace.h"

namespace {

// The argument is a plain 32-bit word, so a row for a signed conversion casts its value, and a row
// whose format takes no argument still passes one that must have no effect.
struct FormatCase {
    const char *format;
    uint32_t argument;
    const char *expected;
};

class FormatTrace : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTrace, FormatsOneConversion)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(std::string(format_trace(c.format, c.argument)), c.expected);
}

// A minus sign goes before the padding and is not counted in the width, so %5d of -3 is a sign and
// five places. %c keeps the low byte, 0x141 giving 0x41, 'A'. An unknown conversion letter is
// dropped without using up the argument, which is why %q%d still prints 4. A newline gains a
// carriage return unless it already has one.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatTrace,
    testing::Values(FormatCase{"to initialize item %08X\n", 0x600A0, "to initialize item 000600A0\r\n"},
                    FormatCase{"%x", 0xAB, "AB"}, FormatCase{"%X", 0, "0"},
                    FormatCase{"%d", static_cast<uint32_t>(-5), "-5"},
                    FormatCase{"%5d", static_cast<uint32_t>(-3), "-    3"},
                    FormatCase{"%05d", static_cast<uint32_t>(-3), "-00003"},
                    FormatCase{"%d", 0x80000000u, "-2147483648"}, FormatCase{"%u", 0xFFFFFFFFu, "4294967295"},
                    FormatCase{"%4u|", 12, "  12|"}, FormatCase{"%2X", 0x12345, "12345"},
                    FormatCase{"%c", 0x141, "A"}, FormatCase{"100%%", 0, "100%"}, FormatCase{"ab%", 7, "ab"},
                    FormatCase{"%lx", 9, "x"}, FormatCase{"a\r\nb", 0, "a\r\nb"},
                    FormatCase{"%q%d", 4, "4"}));

TEST(FormatTraceText, StringsIgnoreWidthAndNullFormatIsNull)
{
    EXPECT_EQ(std::string(format_trace("%5s|", "abc")), "abc|");
    EXPECT_STREQ(format_trace(nullptr), "Null");
    // "Null" is a constant, not the buffer: the previous text is untouched.
    const char *buffer = format_trace("kept");
    format_trace(nullptr);
    EXPECT_STREQ(buffer, "kept");
}

TEST(FormatTraceText, SeveralArgumentsAreConsumedInOrder)
{
    EXPECT_EQ(std::string(format_trace("%s=%d (%X)%c", "x", 10, 0xFEu, '!')), "x=10 (FE)!");
}

TEST(FormatTraceText, LongOutputIsCutInsideTheBuffer)
{
    // 400 characters and a newline into a 128-byte buffer: the text is cut
    // at 127 characters and still terminated.
    std::string longText(200, 'x');
    const char *out = format_trace("%s%s\n", longText.c_str(), longText.c_str());
    EXPECT_EQ(std::strlen(out), TRACE_BUFFER_SIZE - 1);
    EXPECT_EQ(std::string(out), std::string(TRACE_BUFFER_SIZE - 1, 'x'));

    std::string digits(126, '7');
    // With 126 digits in place only one character fits before the terminator, so the number
    // 00001234 is cut after its first zero.
    out = format_trace("%s%08X", digits.c_str(), 0x1234);
    EXPECT_EQ(std::string(out), digits + "0");
}

TEST(ByteRoutines, FindWidePattern)
{
    const uint8_t ramb[] = {'R', 'A', 'M', 'B'};
    const uint8_t table[] = {0, 'D', 'S', 'R', 'A', 'M', 'B', 0x0C};
    // The pattern is 16-bit text but the data is bytes, each unit matching one byte; the result is
    // a zero-based index, or -1.
    EXPECT_EQ(FindWidePattern(ramb, 4, u"RAMB"), 0);
    EXPECT_EQ(FindWidePattern(ramb, 4, u"RAMBX"), -1);
    // The size is passed because the data may hold zero bytes, as this table does at index 0.
    EXPECT_EQ(FindWidePattern(table, sizeof table, u"RAMB"), 3);
    EXPECT_EQ(FindWidePattern(table, sizeof table, u"RAMC"), -1);
    // A match that would run past the end is not a match.
    EXPECT_EQ(FindWidePattern(table, 6, u"RAMB"), -1);
    EXPECT_EQ(WideLength(u"RSD PTR"), 7u);
    EXPECT_EQ(WideLength(u""), 0u);
}

TEST(ByteRoutines, CompareBytesGivesOneBasedOffsetOfFirstDifference)
{
    // The alignment is forced so that a and b take the word-wise path and a + 1 surely does not.
    alignas(4) uint8_t a[12] = {'D', 'S', 'D', 'T', 1, 2, 3, 4, 5, 6, 7, 8};
    alignas(4) uint8_t b[12] = {'D', 'S', 'D', 'T', 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(CompareBytes(a, b, 12), 0u);
    // Offsets count from 1 because 0 means equal: T against X at index 3 gives 4.
    EXPECT_EQ(CompareBytes(a, "DSDX", 4), 4u);
    EXPECT_EQ(CompareBytes(a, b, 0), 0u);
    // Word-wise path: the first unequal word is then compared byte by byte.
    b[9] = 0;
    EXPECT_EQ(CompareBytes(a, b, 12), 10u);
    // Unaligned path.
    EXPECT_EQ(CompareBytes(a + 1, b + 1, 11), 9u);
}

TEST(ByteRoutines, CopyAndFill)
{
    alignas(4) uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(4) uint8_t destination[10] = {};
    CopyBytes(destination, source, 8);
    EXPECT_EQ(std::memcmp(destination, source, 8), 0);
    EXPECT_EQ(destination[8], 0);

    uint8_t odd[5] = {};
    // Three bytes go from one odd offset to another; the zeros at both ends would show a write
    // outside odd[1] to odd[3].
    CopyBytes(odd + 1, source + 1, 3);
    EXPECT_EQ(odd[0], 0);
    EXPECT_EQ(odd[1], 2);
    EXPECT_EQ(odd[3], 4);
    EXPECT_EQ(odd[4], 0);

    uint8_t filled[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(FillBytes(filled + 1, 0xA5, 4), filled + 1);
    const uint8_t expected[6] = {9, 0xA5, 0xA5, 0xA5, 0xA5, 9};
    EXPECT_EQ(std::memcmp(filled, expected, 6), 0);
}

} // namespace
