// Physical memory and PCI configuration access, the integrated graphics
// checks, the millisecond wait and the PCH's GPIO pads, over the simulated
// board's ECAM window and sideband window.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/pch_gpio.h"
#include "platform/physical.h"
#include "sim/core/FaultRule.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/PciConfigSpace.h"

namespace {

using namespace platformtest;
using sim::PciConfigSpace;

PciConfigSpace &pci()
{
    return board().component<PciConfigSpace>(PciConfigSpace::kComponentName);
}
sim::PchGpio &gpio()
{
    return board().component<sim::PchGpio>(sim::PchGpio::kComponentName);
}

TEST(PhysicalAccess, PciAddressesFollowBusDeviceFunctionAndRegister)
{
    // The address is 0xC0000000 + (bus << 20) + (device << 15) + (function << 12) + register. For
    // 0:31.4 register 0x20 that is 0xF8000 + 0x4000 + 0x20, giving 0xC00FC020. The last case is
    // the final dword of the 256 MiB window.
    EXPECT_EQ(PciAddress(0, 2, 0, 0), 0xC0010000u);
    EXPECT_EQ(PciAddress(0, 31, 4, 0x20), 0xC00FC020u);
    EXPECT_EQ(PciAddress(1, 0, 0, 0), 0xC0100000u);
    EXPECT_EQ(PciAddress(255, 31, 7, 0xFFC), 0xCFFFFFFCu);

    board().accessLog().clear();
    uint16_t vendor = 0;
    ASSERT_EQ(PciRead16(0, 2, 0, 0, &vendor), PHYS_OK);
    EXPECT_EQ(vendor, 0x8086);
    // One 4 KiB page, mapped and released.
    EXPECT_EQ(mapsAt(0xC0010000), 1u);
    EXPECT_TRUE(noMappingLeft());

    uint32_t word = 0;
    ASSERT_EQ(PciRead32(0, 31, 4, 0x20, &word), PHYS_OK);
    // The mask drops the low four bits, where a PCI I/O base register keeps its type flag, and
    // leaves the port base.
    EXPECT_EQ(word & 0xFFF0, pci().smbusIoBase());
    // An absent function reads all ones.
    ASSERT_EQ(PciRead16(0, 5, 0, 0, &vendor), PHYS_OK);
    EXPECT_EQ(vendor, 0xFFFF);
}

TEST(PhysicalAccess, WidthsReadAndWriteTheirOwnBytes)
{
    const uint32_t at = 0x7FD08000; // firmware-reserved RAM
    ASSERT_EQ(WritePhys32(at, 0x11223344), PHYS_OK);
    ASSERT_EQ(WritePhys16(at + 4, 0x5566), PHYS_OK);
    ASSERT_EQ(WritePhys8(at + 6, 0x77), PHYS_OK);
    // Little-endian order puts the lowest byte of each value first. The eighth byte, which no
    // write covers, stays 0, so the byte write at offset 6 did not spill over.
    EXPECT_EQ(peekBytes(at, 8), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x77, 0x00}));
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    // Offset 1 holds the second lowest byte of 0x11223344, which is 0x33.
    EXPECT_EQ(ReadPhys8(at + 1, &b), PHYS_OK);
    EXPECT_EQ(ReadPhys16(at + 4, &w), PHYS_OK);
    EXPECT_EQ(ReadPhys32(at, &d), PHYS_OK);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(w, 0x5566);
    EXPECT_EQ(d, 0x11223344u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(PhysicalAccess, AByteOfTheGraphicsRegistersMapsItsPage)
{
    board().accessLog().clear();
    uint8_t byte = 0xEE;
    // The address is not page aligned: the mapping has to start at 0xFEDC5000 and the byte be
    // taken at offset 0x998 within it.
    ASSERT_EQ(ReadPhys8(0xFEDC5998, &byte), PHYS_OK);
    EXPECT_EQ(mapsAt(0xFEDC5000), 1u);
    EXPECT_EQ(byte, peekBytes(0xFEDC5998, 1).at(0));
    EXPECT_TRUE(noMappingLeft());
}

TEST(PhysicalAccess, UnmappablePagesFailAndLeaveTheDestination)
{
    const uint32_t at = 0x7FD08000;
    const std::vector<uint8_t> before = peekBytes(at, 4);
    // The fault covers exactly one page. The byte read at offset 0xFFF below hits its last
    // address, so all the accesses to it fail alike.
    board().faults().add(sim::FaultRule::always(sim::FaultOperation::Map).on(0x7FD08000, 0x7FD08FFF));
    // Patterns that a failed read must leave in place; the caller learns of the failure from the
    // status alone.
    uint32_t d = 0xA5A5A5A5;
    uint16_t w = 0xA5A5;
    uint8_t b = 0xA5;
    EXPECT_EQ(ReadPhys32(at, &d), PHYS_UNMAPPED);
    EXPECT_EQ(ReadPhys16(at + 2, &w), PHYS_UNMAPPED);
    EXPECT_EQ(ReadPhys8(at + 0xFFF, &b), PHYS_UNMAPPED);
    EXPECT_EQ(d, 0xA5A5A5A5u);
    EXPECT_EQ(w, 0xA5A5);
    EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(WritePhys32(at, 1), PHYS_UNMAPPED);
    // peekBytes goes to the simulated memory without a mapping, so it still works while the fault
    // is active.
    EXPECT_EQ(peekBytes(at, 4), before);

    // This is the configuration page of 0:2.0. The PCI routines map it like other physical memory
    // and pass the same status on.
    board().faults().add(sim::FaultRule::always(sim::FaultOperation::Map).on(0xC0010000, 0xC0010FFF));
    EXPECT_EQ(PciRead32(0, 2, 0, 0, &d), PHYS_UNMAPPED);
    EXPECT_EQ(PciWrite8(0, 2, 0, 4, 1), PHYS_UNMAPPED);
    EXPECT_EQ(d, 0xA5A5A5A5u);
    EXPECT_TRUE(noMappingLeft());
}

TEST(PhysicalAccess, IntegratedGraphicsFollowsTheHostBridge)
{
    struct Case {
        uint32_t reg50;
        uint32_t reg54;
        uint8_t enabled;
    };
    // Graphics counts as enabled when bit 1 of register 0x50 is clear and bit 4 of register 0x54
    // is set. 0xFFFFFFFD has all bits but bit 1 set and still gives 1, so the other bits are
    // ignored; 0x1F shows the same for the second register.
    const Case cases[] = {
        {0, 0x10, 1}, {2, 0x10, 0}, {2, 0, 0}, {0, 0, 0}, {0x1, 0x1F, 1}, {0xFFFFFFFD, 0x10, 1},
    };
    PciConfigSpace::Function *bridge = pci().find(PciConfigSpace::kHostBridge);
    ASSERT_NE(bridge, nullptr);
    for (const Case &c : cases) {
        // The registers are set in the model directly, so only the reads of IsIgdEnabled go
        // through the library.
        bridge->write<uint32_t>(0x50, c.reg50);
        bridge->write<uint32_t>(0x54, c.reg54);
        uint8_t enabled = 0xEE;
        IsIgdEnabled(&enabled);
        EXPECT_EQ(enabled, c.enabled) << std::hex << c.reg50 << " " << c.reg54;
    }
    uint16_t vendor = 0;
    ReadIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0x8086);
    EXPECT_TRUE(noMappingLeft());
}

TEST(PhysicalAccess, IntegratedGraphicsTracesTheRegisters)
{
    PciConfigSpace::Function *bridge = pci().find(PciConfigSpace::kHostBridge);
    ASSERT_NE(bridge, nullptr);
    // Bit 1 of register 0x50 alone already makes the answer 0, yet both registers must appear in
    // the trace.
    bridge->write<uint32_t>(0x50, 0x2);
    bridge->write<uint32_t>(0x54, 0x10);
    // Earlier traces may exist, so the two new ones are found relative to this count.
    uint32_t before = board().trace().size();
    IsIgdEnabled(&IgdEnabled);
    EXPECT_EQ(IgdEnabled, 0);
    ASSERT_EQ(board().trace().size(), before + 2);
    EXPECT_EQ(board().trace().at(before), "Reg50 = 0x2.\r\n");
    EXPECT_EQ(board().trace().at(before + 1), "Reg54 = 0x10.\r\n");
}

TEST(PhysicalAccess, DelaySpinsOnTheTickCountWithoutSleeping)
{
    uint64_t start = now();
    DelayMs(5);
    // The wait ends when the tick count has moved on by more than the argument. Started within a
    // tick, DelayMs(5) therefore lasts between 5 and 6 ms, and the limit of 7 ms leaves some room.
    EXPECT_GE(now() - start, 5000u);
    EXPECT_LT(now() - start, 7000u);

    start = now();
    DelayMs(0); // returns once the count has moved on
    EXPECT_LT(now() - start, 2000u);
}

// ---------------------------------------------------------------------------
// GPIO pads

TEST(PchGpioPads, IdentifiersMapToTheirCommunityAndOffset)
{
    // Bits 23-16 of the identifier are the group and bits 7-0 the pad. The group gives the
    // community, placed at bit 16 of the address, and a start offset; each pad takes 16 bytes. Pad
    // 0x14 of group 0 lies at 0x700 + 0x14 * 16 = 0x840.
    EXPECT_EQ(PchGpioPadToMmioAddress(0x08000014), 0xE0000000u + 0x6E * 0x10000 + 0x840);
    EXPECT_EQ(PchGpioPadToMmioAddress(0x08110015), 0xE0000000u + 0x69 * 0x10000 + 0x850);
    EXPECT_EQ(PchGpioPadToMmioAddress(0x080C0053), 0xE0000000u + 0x6B * 0x10000 + 0xA10 + 0x53 * 16);
    // Bits 31-24 and 15-8 do not take part in the address.
    EXPECT_EQ(PchGpioPadToMmioAddress(0x00000014), PchGpioPadToMmioAddress(0x08000014));
    // The model works out the address for itself, so the library is also checked against the board
    // and not only against the literals above.
    EXPECT_EQ(PchGpioPadToMmioAddress(0x08000014), gpio().padAddress(0x08000014));
    EXPECT_EQ(PchGpioPadToMmioAddress(0x08110015), gpio().padAddress(0x08110015));
}

TEST(PchGpioPads, PadsTheTableDoesNotHoldTouchNothing)
{
    board().accessLog().clear();
    // Group 20 does not exist; group 4 has 8 pads.
    for (uint32_t pad : {0x08140000u, 0x08FF0001u, 0x08040008u}) {
        EXPECT_EQ(PchGpioPadToMmioAddress(pad), 0u) << std::hex << pad;
        EXPECT_EQ(PchGpioSetInput(pad), PHYS_UNMAPPED);
        EXPECT_EQ(PchGpioSetOutput(pad, 1), PHYS_UNMAPPED);
        // The getters have no status to return. For an unknown pad they give 0 and
        // PAD_MODE_BOTH_ENABLED, the same answers as for a pad whose register reads zero.
        EXPECT_EQ(PchGpioGetInput(pad), 0u);
        EXPECT_EQ(PchGpioGetMode(pad), PAD_MODE_BOTH_ENABLED);
    }
    // No map record at all means that the pad is checked before any address is mapped.
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::Map).empty());
}

TEST(PchGpioPads, ModesFollowDirectionAndLevel)
{
    const uint32_t pad = 0x08000014;
    struct Case {
        uint32_t dw0;
        uint32_t mode;
    };
    // Bit 8 disables the output and bit 9 the input, so 0x0100 is an input and 0x0200 an output.
    // Bit 0 is the output level and counts only for an output: 0x0100 and 0x0101 are the same
    // mode. Bit 26 in the last case has no effect.
    const Case cases[] = {
        {0x0100, PAD_MODE_INPUT},          {0x0101, PAD_MODE_INPUT},         {0x0200, PAD_MODE_OUTPUT_LOW},
        {0x0201, PAD_MODE_OUTPUT_HIGH},    {0x0300, PAD_MODE_BOTH_DISABLED}, {0x0000, PAD_MODE_BOTH_ENABLED},
        {0x4000201, PAD_MODE_OUTPUT_HIGH},
    };
    for (const Case &c : cases) {
        gpio().writeDw0(pad, c.dw0);
        EXPECT_EQ(PchGpioGetMode(pad), c.mode) << std::hex << c.dw0;
    }
}

TEST(PchGpioPads, OutputThenInputAsTheBoardSeesIt)
{
    const uint32_t pad = 0x08000014;
    gpio().writeDw0(pad, 0x0201);
    EXPECT_EQ(PchGpioGetMode(pad), PAD_MODE_OUTPUT_HIGH);
    ASSERT_EQ(PchGpioSetInput(pad), PHYS_OK);
    // Turning the pad round clears bit 9 and sets bit 8; the output level in bit 0 is kept, so
    // 0x0201 becomes 0x0101.
    EXPECT_EQ(gpio().dw0(pad) & 0xFFFF, 0x0101u);
    EXPECT_EQ(PchGpioGetMode(pad), PAD_MODE_INPUT);

    ASSERT_EQ(PchGpioSetOutput(pad, 0), PHYS_OK);
    // The mask 0x301 picks the two direction bits and the output level.
    EXPECT_EQ(gpio().dw0(pad) & 0x301, 0x200u);
    // Any level other than 0 means high: 7 ends up as a single 1 in bit 0.
    ASSERT_EQ(PchGpioSetOutput(pad, 7), PHYS_OK);
    EXPECT_EQ(gpio().dw0(pad) & 0x301, 0x201u);
    EXPECT_EQ(PchGpioGetMode(pad), PAD_MODE_OUTPUT_HIGH);

    // The pad is still an output set high. The value read follows what the board drives, not that
    // output level, as the 0 below shows.
    gpio().driveInput(pad, true);
    EXPECT_EQ(PchGpioGetInput(pad), 1u);
    gpio().driveInput(pad, false);
    EXPECT_EQ(PchGpioGetInput(pad), 0u);
    EXPECT_TRUE(noMappingLeft());
}

} // namespace

// A pad operation whose step cannot reach the pad's registers reports it,
// whichever step that is, and writes nothing over a byte it could not read:
// each case fails the nth mapping of the pad's page.
TEST(PchGpioPads, AFailedStepIsTheResultAndNothingIsWrittenOverAFailedRead)
{
    const uint32_t pad = 0x08000014;
    const uint64_t page = gpio().padAddress(pad) & ~uint64_t(PHYS_PAGE_SIZE - 1);
    struct Case {
        const char *what;
        bool output;
        uint64_t failedMap;
    };
    for (const Case &c : {Case{"release, control read", false, 1}, Case{"release, control write", false, 2},
                          Case{"drive, control read", true, 1}, Case{"drive, control write", true, 2},
                          Case{"drive, level read", true, 3}, Case{"drive, level write", true, 4}}) {
        SCOPED_TRACE(c.what);
        sim::bootDefault();
        // Released with its level high: a write built on a failed read
        // (taken as 0) would change both.
        gpio().writeDw0(pad, 0x0101);
        board().faults().add(
            sim::FaultRule::nth(sim::FaultOperation::Map, c.failedMap).on(page, page + PHYS_PAGE_SIZE - 1));
        const uint32_t result = c.output ? PchGpioSetOutput(pad, 0) : PchGpioSetInput(pad);
        EXPECT_EQ(result, PHYS_UNMAPPED);
        if (c.failedMap == 1 || (!c.output && c.failedMap == 2)) {
            EXPECT_EQ(gpio().dw0(pad) & 0xFFFF, 0x0101u) << "nothing written";
        }
        if (c.output && c.failedMap == 3) {
            EXPECT_EQ(gpio().dw0(pad) & 0x1, 0x1u) << "the level byte is not written over";
        }
        EXPECT_TRUE(noMappingLeft());
    }
}
