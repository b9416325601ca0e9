// The overclocking mailbox's record encodings: voltage conversions and the
// request images built from the records.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/oc_mailbox.h"

namespace {

struct Conversion {
    int millivolts;
    uint16_t field;
};

// The cast turns a negative offset into its 16-bit two's complement, so -50 is passed as 0xFFCE.
// The 0xDEAD start value shows up if the conversion writes no result.
uint16_t ToField(void (*convert)(uint16_t, uint16_t *, uint32_t), int millivolts)
{
    uint16_t result = 0xDEAD;
    convert(static_cast<uint16_t>(millivolts), &result, OC_TO_FIELD);
    return result;
}

// Reading the result as signed brings negative offsets back; the targets tested this way stay
// below 32768 and are unchanged.
int ToMillivolts(void (*convert)(uint16_t, uint16_t *, uint32_t), uint16_t field)
{
    uint16_t result = 0xDEAD;
    convert(field, &result, OC_TO_MILLIVOLTS);
    return static_cast<int16_t>(result);
}

// One field unit is 1/1024 V, rounded to the nearest: 1920 mV is 1966.08 units, stored as 0x7AE,
// and 1966 units are 1919.9 mV, read back as 1920.
TEST(OcMailboxConversion, VoltageTargetBothWays)
{
    const Conversion cases[] = {{0, 0}, {1000, 0x400}, {250, 0x100}, {1920, 0x7AE}, {1, 0x1}};
    for (const Conversion &c : cases) {
        EXPECT_EQ(ToField(ConvertVoltageTarget, c.millivolts), c.field) << c.millivolts;
        EXPECT_EQ(ToMillivolts(ConvertVoltageTarget, c.field), c.millivolts) << c.millivolts;
    }
    // 4 V and above do not fit 12 bits: the largest field, not a wrapped one.
    EXPECT_EQ(ToField(ConvertVoltageTarget, 4000), 0xFFF);
    // 60000 would be negative as a signed 16-bit number; a target is taken as unsigned and so
    // reaches the upper limit.
    EXPECT_EQ(ToField(ConvertVoltageTarget, 60000), 0xFFF);
}

// Offsets use the same scale in 11-bit two's complement: -50 mV is -51 units after rounding, and
// 2048 - 51 is 0x7CD.
TEST(OcMailboxConversion, VoltageOffsetBothWays)
{
    const Conversion cases[] = {{0, 0}, {-50, 0x7CD}, {50, 0x033}, {999, 0x3FF}, {-999, 0x401}, {-1, 0x7FF}};
    for (const Conversion &c : cases) {
        EXPECT_EQ(ToField(ConvertVoltageOffset, c.millivolts), c.field) << c.millivolts;
        EXPECT_EQ(ToMillivolts(ConvertVoltageOffset, c.field), c.millivolts) << c.millivolts;
    }
}

// +-1000 mV would be the field 0x400, which reads back as -1000 (or 0) mV:
// offsets are held to +-999 mV so the sign survives.
TEST(OcMailboxConversion, OffsetsBeyondTheFieldKeepTheirSign)
{
    for (int mv : {1000, 1500, 32767}) {
        EXPECT_EQ(ToField(ConvertVoltageOffset, mv), 0x3FF) << mv;
        EXPECT_EQ(ToMillivolts(ConvertVoltageOffset, ToField(ConvertVoltageOffset, mv)), 999) << mv;
    }
    for (int mv : {-1000, -1500, -32767}) {
        EXPECT_EQ(ToField(ConvertVoltageOffset, mv), 0x401) << mv;
        EXPECT_EQ(ToMillivolts(ConvertVoltageOffset, ToField(ConvertVoltageOffset, mv)), -999) << mv;
    }
}

using Image = std::array<uint8_t, 8>;

// The 0xEE fill makes any byte the builder leaves unwritten differ from the expected zeros.
Image Build(const void *record, uint8_t command)
{
    Image image;
    image.fill(0xEE);
    BuildOcMailboxCommand(record, image.data(), command);
    return image;
}

// Bytes 0 to 3 hold the data word, low byte first, byte 4 the command, byte 5 the domain and byte
// 6 the index of a VF read.
TEST(OcMailboxRequest, ImagesOfEachCommand)
{
    OcCapability capability = {0x11, 0x22, 0x33, 0x44, OC_DOMAIN_RING};
    EXPECT_EQ(Build(&capability, OC_CMD_GET_CAPABILITY), (Image{0, 0, 0, 0, 0x01, 2, 0, 0}));

    // A read sends only index 3 and the domain; the ratio, mode and voltages in the record stay
    // out of the image.
    VfItem read = {{0x55, 1, 1200, -30}, 3, OC_DOMAIN_L2};
    EXPECT_EQ(Build(&read, OC_CMD_READ_VF), (Image{0, 0, 0, 0, 0x10, 5, 3, 0}));

    // Ratio 0x2D, target 1000 mV (0x400), mode 1, offset -50 mV (0x7CD).
    VfItem write = {{0x2D, 1, 1000, -50}, 0, OC_DOMAIN_CORE};
    // The parts combine to 0xF9B4002D, so the image begins 2D 00 B4 F9.
    uint32_t word = 0x2D | 0x400 << 8 | 1 << 20 | 0x7CDu << 21;
    EXPECT_EQ(Build(&write, OC_CMD_WRITE_VF), (Image{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                                     uint8_t(word >> 24), 0x11, 0, 0, 0}));
    // Only bit 0 of the mode travels.
    VfItem mode = {{0, 3, 0, 0}, 0, OC_DOMAIN_SYSTEM_AGENT};
    EXPECT_EQ(Build(&mode, OC_CMD_WRITE_VF), (Image{0, 0, 0x10, 0, 0x11, 4, 0, 0}));

    // Only the set command carries data: the first member goes to bit 2 and bit 0 of the second to
    // bit 3, so {1, 1} gives 0x0C and {0, 3} gives 0x08.
    FivrConfig fivr = {1, 1};
    EXPECT_EQ(Build(&fivr, OC_CMD_GET_FIVR), (Image{0, 0, 0, 0, 0x14, 0, 0, 0}));
    EXPECT_EQ(Build(&fivr, OC_CMD_SET_FIVR), (Image{0x0C, 0, 0, 0, 0x15, 0, 0, 0}));
    FivrConfig second = {0, 3};
    EXPECT_EQ(Build(&second, OC_CMD_SET_FIVR), (Image{0x08, 0, 0, 0, 0x15, 0, 0, 0}));

    // A command the builder has no encoding for clears the whole image, the command byte included.
    EXPECT_EQ(Build(&write, OC_CMD_AVX_OFFSET), Image{});
    EXPECT_EQ(Build(&write, 0x42), Image{});
}

} // namespace
