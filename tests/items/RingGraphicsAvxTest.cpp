// The cache ratio, graphics ratio, AVX offset and BCLK items over the
// simulated processor: the ring ratio in MSR 0x620 and the ring domain, the
// graphics ratio's three sources and what a set writes, the AVX word of the
// overclocking mailbox, and the items a processor without integrated
// graphics or without ring overclocking keeps from the host.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "items/cpu/ring_graphics_avx.h"
#include "platform/physical.h"
#include "sim/devices/GraphicsRatioRegisters.h"
#include "tests/items/CpuItemsTestSupport.h"

namespace {

using namespace cputest;
using sim::OcMailbox;

// The default board's ring: MSR 0x620 holds maximum 49 and minimum 8; the
// ring domain overclocks to 80 and the part is fully unlocked.
constexpr uint64_t kRingLimits = 0x0831;
constexpr uint32_t kRingDomainMax = 80;

inline sim::GraphicsRatioRegisters &graphicsRegisters()
{
    return board().component<sim::GraphicsRatioRegisters>(sim::GraphicsRatioRegisters::kComponentName);
}

sim::Json profileFile(const char *name)
{
    std::ifstream in(std::string(ZL_SIM_PROFILE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return sim::Json::parse(text.str());
}

class RingGraphicsAvx : public CpuItems {
  protected:
    bool traced(const std::string &text) const
    {
        std::vector<std::string> traces = tracesSince(firstTrace);
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    }
    // Whether the chain gave the item to the host.
    bool registered(ItemId id) const
    {
        char text[48];
        std::snprintf(text, sizeof text, "register item %08X\r\n", id);
        return traced(text);
    }
};

// ---------------------------------------------------------------------------
// Cache ratio

// The range ends at the ring domain's highest ratio on a fully unlocked part,
// at the maximum ring ratio the BIOS programmed otherwise; a ring that does
// not overclock keeps the item from the host.
TEST_F(RingGraphicsAvx, CacheRatioRangeFollowsTheProcessor)
{
    struct Case {
        const char *name;
        Edit edit;
        bool registered;
        int32_t count;
    };
    const Case cases[] = {
        {"fully unlocked", nullptr, true, kRingDomainMax - 8 + 1},
        {"not fully unlocked, ring limit 45",
         [](sim::Json &p) {
             setMsr(p, 0x194, 0);
             setMsr(p, 0x620, 0x082D);
         },
         true, 38},
        {"ring without ratio overclocking",
         [](sim::Json &p) { p["ocMailbox"]["domains"]["2"]["ratioOcSupported"] = false; }, false, 76},
        {"overclocking locked", [](sim::Json &p) { p["ocMailbox"]["locked"] = true; }, false, 76},
        {"no ring domain", [](sim::Json &p) { p["ocMailbox"]["domains"].erase("2"); }, false, 76},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.edit);
        ItemDescriptor d = describe(CPU_SLOT_CACHE_RATIO);
        EXPECT_EQ(d.id, CACHE_RATIO_ITEM);
        EXPECT_STREQ(d.name, "CPU Cache Ratio");
        EXPECT_EQ(d.base, 8u);
        EXPECT_EQ(d.step, 1);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.flags, c.registered ? 0u : ITEM_INTERNAL);
        EXPECT_EQ(registered(CACHE_RATIO_ITEM), c.registered);
        EXPECT_TRUE(traced("C_RING_RATIO_ITEM::Constructor Start...\r\n"));
        EXPECT_EQ(traced("C_RING_RATIO_ITEM::Constructor End...\r\n"), c.registered);
    }
}

// The value is the maximum ring ratio above 8; one below 8 reads negative.
TEST_F(RingGraphicsAvx, CacheRatioReadsTheMaximumRingRatio)
{
    const struct {
        uint64_t limits;
        uint32_t value;
    } cases[] = {{kRingLimits, 41}, {0xFFFFFFFFFFFF2F2D, 37}, {0x0808, 0}, {0x0805, uint32_t(-3)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.limits));
        build([&](sim::Json &p) { setMsr(p, 0x620, c.limits); });
        ItemStatus status = get(CPU_SLOT_CACHE_RATIO);
        EXPECT_EQ(status.value, c.value);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
    }
}

// A set makes the ratio both the minimum and the maximum ring ratio, keeps
// every other bit of MSR 0x620, and makes it the ring domain's maximum
// overclocking ratio; the other VF settings stay.
TEST_F(RingGraphicsAvx, CacheRatioSetWritesBothFieldsAndTheRingDomain)
{
    const uint64_t others = 0xA5A5A5A5A5A58080; // every bit outside the two fields
    build([&](sim::Json &p) {
        setMsr(p, 0x620, others | kRingLimits);
        p["ocMailbox"]["domains"]["2"]["voltageOffset"] = -20;
    });
    for (uint32_t operation : {0u, OPERATION_STORE, OPERATION_APPLY}) {
        SCOPED_TRACE(operation);
        ItemStatus status = set(CPU_SLOT_CACHE_RATIO, 30, operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(msr(0x620), others | 38 << 8 | 38);
        EXPECT_EQ(ocMailbox().vf(OC_DOMAIN_RING)->maxOcRatio, 38);
        EXPECT_EQ(ocMailbox().vf(OC_DOMAIN_RING)->voltageOffset, -20);
        EXPECT_EQ(get(CPU_SLOT_CACHE_RATIO).value, 30u);
        set(CPU_SLOT_CACHE_RATIO, 41, OPERATION_APPLY); // back to 49 for the next operation
    }
    EXPECT_TRUE(variableMailbox().requests().empty()) << "nothing is persisted";
}

// A processor that refuses the ring domain's ratio, or a mailbox whose
// answer never arrived, fails the set; MSR 0x620 is already written then.
TEST_F(RingGraphicsAvx, CacheRatioFailsWhenTheRingDomainRefuses)
{
    struct Case {
        const char *name;
        Edit edit;
        uint32_t value;
        const char *trace;
    };
    const Case cases[] = {
        // A part not fully unlocked whose BIOS programmed ring ratios past
        // the domain's highest offers them.
        {"ratio above the domain's highest",
         [](sim::Json &p) {
             setMsr(p, 0x194, 0);
             setMsr(p, 0x620, 0x0860);
         },
         kRingDomainMax + 1 - 8,
         "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
         "code:0x3 \r\n"},
        {"ring does not overclock",
         [](sim::Json &p) { p["ocMailbox"]["domains"]["2"]["ratioOcSupported"] = false; }, 30,
         "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error "
         "code:0x4 \r\n"},
        {"no ring domain", [](sim::Json &p) { p["ocMailbox"]["domains"].erase("2"); }, 30,
         "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error "
         "code:0x2 \r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.edit);
        ItemStatus status = set(CPU_SLOT_CACHE_RATIO, c.value, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_TRUE(traced(c.trace));
        uint8_t ratio = uint8_t(c.value + 8);
        EXPECT_EQ(msr(0x620), uint64_t(ratio) << 8 | ratio);
        if (auto vf = ocMailbox().vf(OC_DOMAIN_RING)) {
            EXPECT_EQ(vf->maxOcRatio, 49);
        }
    }

    // Read-backs of the write that disagree deliver no completion code.
    build();
    board().clock().watch([] {
        for (const OcMailbox::Command &command : ocMailbox().log())
            if (command.command == OcMailbox::kWriteVf)
                ocMailbox().setReadBacks(OcMailbox::ReadBacks::BothHalvesDisagree);
    });
    EXPECT_EQ(set(CPU_SLOT_CACHE_RATIO, 30, OPERATION_APPLY).status, STATUS_FAILURE);
}

// ---------------------------------------------------------------------------
// Graphics ratio

TEST_F(RingGraphicsAvx, GraphicsRatioIsRegisteredWithTheFusedRatioAsDefault)
{
    GtRatioItemPresent = 0;
    IgdEnabled = 0;
    build([](sim::Json &p) { p["graphicsRatio"]["maxRatio"] = 22; });
    ItemDescriptor d = describe(CPU_SLOT_GT_RATIO);
    EXPECT_EQ(d.id, GRAPHICS_FREQUENCY_ITEM);
    EXPECT_STREQ(d.name, "CPU Graphics Frequency");
    EXPECT_EQ(d.flags, ITEM_FLAG_CATALOGUE | ITEM_FLAG_FIXED);
    EXPECT_EQ(d.defaultValue, 21);
    EXPECT_EQ(d.base, 0x02000001u);
    EXPECT_EQ(d.count, 60);
    EXPECT_TRUE(registered(GRAPHICS_FREQUENCY_ITEM));
    EXPECT_EQ(GtRatioItemPresent, 1);
    EXPECT_EQ(IgdEnabled, 1);
    EXPECT_TRUE(traced("IGD Present = 0x8086.\r\n"));
    EXPECT_TRUE(traced("GT_RATIO_ITEM::Constructor End...\r\n"));
}

// A processor without integrated graphics: the graphics item is built but
// kept from the host, and the byte the graphics load-line item reads says
// so; the other items of the group are registered as ever.
TEST_F(RingGraphicsAvx, NoIntegratedGraphicsKeepsTheGraphicsItemInternal)
{
    IgdEnabled = 1;
    build([](sim::Json &p) { p = profileFile("no-igd.json"); });
    EXPECT_EQ(describe(CPU_SLOT_GT_RATIO).flags & ITEM_INTERNAL, ITEM_INTERNAL);
    EXPECT_FALSE(registered(GRAPHICS_FREQUENCY_ITEM));
    EXPECT_TRUE(traced("register internal item 03010060\r\n"));
    EXPECT_FALSE(traced("GT_RATIO_ITEM::Constructor End...\r\n"));
    EXPECT_EQ(IgdEnabled, 0);
    EXPECT_EQ(GtRatioItemPresent, 1) << "the shared byte stays as it was at load";
    for (ItemId id : {BCLK_FREQUENCY_ITEM, CACHE_RATIO_ITEM, AVX_OFFSET_ITEM})
        EXPECT_TRUE(registered(id)) << std::hex << id;
}

// The domain's maximum overclocking ratio, else the ratio limit software
// set, else the fused ratio; value = ratio - 1.
TEST_F(RingGraphicsAvx, GraphicsRatioReadsItsThreeSources)
{
    struct Case {
        const char *name;
        uint8_t maxOcRatio;
        uint8_t limit;
        uint8_t fused;
        uint32_t value;
    };
    const Case cases[] = {
        {"the domain's ratio", 40, 30, 22, 39},
        {"the limit register", 0, 30, 22, 29},
        {"the fused ratio", 0, 0xFF, 22, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build([&](sim::Json &p) {
            p["ocMailbox"]["domains"]["1"]["maxOcRatio"] = c.maxOcRatio;
            p["graphicsRatio"]["limit"] = c.limit;
            p["graphicsRatio"]["maxRatio"] = c.fused;
        });
        ItemStatus status = get(CPU_SLOT_GT_RATIO);
        EXPECT_EQ(status.value, c.value);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_TRUE(
            traced("[GT_RATIO_ITEM::GetItem]pStatus->value = " + std::to_string(c.value + 1) + " \r\n"));
    }
}

// A set writes the domain and the limit register; the settings byte 52 only
// with the store bit. The host's record comes back with its value and with
// the apply bit added.
TEST_F(RingGraphicsAvx, GraphicsRatioSetStoresOnlyWithTheStoreBit)
{
    const struct {
        uint32_t operation;
        bool stores;
    } cases[] = {
        {OPERATION_APPLY, false}, {OPERATION_STORE | OPERATION_APPLY, true}, {OPERATION_STORE, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        build();
        ASSERT_EQ(byteOf(kSettings, 52), 0);
        ItemStatus status = set(CPU_SLOT_GT_RATIO, 39, c.operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, 39u);
        EXPECT_EQ(status.operation, c.operation | OPERATION_APPLY);
        EXPECT_EQ(ocMailbox().vf(OC_DOMAIN_GRAPHICS)->maxOcRatio, 40);
        EXPECT_EQ(graphicsRegisters().limit(), 40);
        EXPECT_EQ(byteOf(kSettings, 52), c.stores ? 40 : 0);
        EXPECT_EQ(byteOf(kSettings, 51), 0);
        EXPECT_EQ(byteOf(kSettings, 53), 0);
        EXPECT_TRUE(traced("[GT_RATIO_ITEM::SetItem]pStatus->value = 27 \r\n"));
        EXPECT_EQ(get(CPU_SLOT_GT_RATIO).value, 39u);
    }
}

// Any mailbox failure fails the set before the register or the settings
// byte is written.
TEST_F(RingGraphicsAvx, GraphicsRatioFailsWhenTheDomainRefuses)
{
    struct Case {
        const char *name;
        Edit edit;
        uint32_t value;
        const char *trace;
    };
    const Case cases[] = {
        {"ratio above the domain's highest",
         [](sim::Json &p) { p["ocMailbox"]["domains"]["1"]["maxRatio"] = 40; }, 45,
         "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x3 "
         "\r\n"},
        {"no graphics domain", [](sim::Json &p) { p["ocMailbox"]["domains"].erase("1"); }, 39,
         "[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x2 "
         "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.edit);
        ItemStatus status = set(CPU_SLOT_GT_RATIO, c.value, OPERATION_STORE | OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_TRUE(traced(c.trace));
        EXPECT_EQ(graphicsRegisters().limit(), sim::GraphicsRatioRegisters::kNoLimit);
        EXPECT_EQ(byteOf(kSettings, 52), 0);
    }

    // A get fails alike when the domain cannot be read.
    build([](sim::Json &p) { p["ocMailbox"]["domains"].erase("1"); });
    EXPECT_EQ(get(CPU_SLOT_GT_RATIO).status, STATUS_FAILURE);
    EXPECT_TRUE(traced("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! "
                       "error code:0x2 \r\n"));
}

// A value outside the item's range, -1 among them, is refused before the
// processor, the graphics register or the settings byte sees it: the ring
// would take ratio 7 for -1, the graphics ratio 0, or 0xFF, which reads as
// no limit set.
TEST_F(RingGraphicsAvx, RatiosOutsideTheirRangeAreRefusedUnwritten)
{
    build();
    const int32_t ringCount = describe(CPU_SLOT_CACHE_RATIO).count;
    const int32_t graphicsCount = describe(CPU_SLOT_GT_RATIO).count;
    ASSERT_EQ(ringCount, 73);
    ASSERT_EQ(graphicsCount, 60);
    struct Case {
        CpuSlot slot;
        uint32_t value;
        const char *trace;
    };
    const Case cases[] = {
        {CPU_SLOT_CACHE_RATIO, uint32_t(ringCount),
         "[C_RING_RATIO_ITEM::SetItem] error!!! value out of range:0x49 \r\n"},
        {CPU_SLOT_CACHE_RATIO, 0xFFFFFFFF,
         "[C_RING_RATIO_ITEM::SetItem] error!!! value out of range:0xFFFFFFFF \r\n"},
        {CPU_SLOT_CACHE_RATIO, 0x100, "[C_RING_RATIO_ITEM::SetItem] error!!! value out of range:0x100 \r\n"},
        {CPU_SLOT_GT_RATIO, uint32_t(graphicsCount),
         "[GT_RATIO_ITEM::SetItem] error!!! value out of range:0x3C \r\n"},
        {CPU_SLOT_GT_RATIO, 0xFE, "[GT_RATIO_ITEM::SetItem] error!!! value out of range:0xFE \r\n"},
        {CPU_SLOT_GT_RATIO, 0xFFFFFFFF,
         "[GT_RATIO_ITEM::SetItem] error!!! value out of range:0xFFFFFFFF \r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " value " << c.value);
        build();
        ItemStatus status = set(c.slot, c.value, OPERATION_STORE | OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_TRUE(traced(c.trace));
        EXPECT_TRUE(ocMailbox().log().empty());
        EXPECT_EQ(msr(0x620), kRingLimits);
        EXPECT_EQ(graphicsRegisters().limit(), sim::GraphicsRatioRegisters::kNoLimit);
        EXPECT_TRUE(variableMailbox().requests().empty());
    }
    // The ends of the ranges are taken.
    build();
    EXPECT_EQ(set(CPU_SLOT_CACHE_RATIO, uint32_t(ringCount - 1), OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(msr(0x620), uint64_t(kRingDomainMax) << 8 | kRingDomainMax);
    EXPECT_EQ(set(CPU_SLOT_GT_RATIO, uint32_t(graphicsCount - 1), OPERATION_APPLY).status, STATUS_SUCCESS);
    EXPECT_EQ(graphicsRegisters().limit(), 60);
}

// ---------------------------------------------------------------------------
// AVX offset

TEST_F(RingGraphicsAvx, AvxOffsetReadsBitsNineToFive)
{
    build([](sim::Json &p) {
        p["ocMailbox"]["avxOffset"] = 7;
        p["ocMailbox"]["avxOtherBits"] = "0x8000041F";
    });
    ItemDescriptor d = describe(CPU_SLOT_AVX_OFFSET);
    EXPECT_STREQ(d.name, "AVX Offset");
    EXPECT_EQ(d.defaultValue, 7) << "the offset in force at load";
    EXPECT_EQ(d.flags, ITEM_FLAG_CATALOGUE);
    EXPECT_EQ(d.count, 31);
    ItemStatus status = get(CPU_SLOT_AVX_OFFSET);
    EXPECT_EQ(status.value, 7u);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_TRUE(traced("C_AVX_OFFSET_ITEM::GetItem\r\n"));

    // An answer that never arrives leaves the host's value; the item still
    // answers success.
    ocMailbox().setReadBacks(OcMailbox::ReadBacks::BothHalvesDisagree);
    status = get(CPU_SLOT_AVX_OFFSET);
    EXPECT_EQ(status.value, 0xDEADu);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
}

// A set replaces bits 9:5 of the word as read and keeps every other bit.
TEST_F(RingGraphicsAvx, AvxOffsetSetReplacesOnlyItsBits)
{
    const uint32_t others = 0x8000041F;
    for (uint32_t value : {3u, 30u, 0u}) {
        SCOPED_TRACE(value);
        build([&](sim::Json &p) {
            p["ocMailbox"]["avxOffset"] = 12;
            p["ocMailbox"]["avxOtherBits"] = hex(others);
        });
        ItemStatus status = set(CPU_SLOT_AVX_OFFSET, value, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(ocMailbox().avxWord(), others | value << 5);
        ASSERT_EQ(ocMailbox().log().size(), 2u);
        EXPECT_EQ(ocMailbox().log()[1].data, others | value << 5);
        EXPECT_TRUE(traced("C_AVX_OFFSET_ITEM::SetItem\r\n"));
    }
}

// An offset outside the item's range would spill into the neighbouring bits
// of the word: it is refused and nothing is sent.
TEST_F(RingGraphicsAvx, AvxOffsetOutsideItsRangeIsRefused)
{
    build([](sim::Json &p) { p["ocMailbox"]["avxOffset"] = 5; });
    for (uint32_t value : {31u, 32u, 0x7FFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        ItemStatus status = set(CPU_SLOT_AVX_OFFSET, value, OPERATION_APPLY);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_TRUE(ocMailbox().log().empty());
        EXPECT_EQ(ocMailbox().avxWord(), 5u << 5);
    }
}

// A processor that refuses the write, or a word that cannot be read, leaves
// the offset as it was, and the set answers failure; nothing is written
// over a word that was not read.
TEST_F(RingGraphicsAvx, AvxOffsetSetFailsWhenTheOffsetIsNotTaken)
{
    build([](sim::Json &p) {
        p["ocMailbox"]["locked"] = true;
        p["ocMailbox"]["avxOffset"] = 5;
    });
    EXPECT_EQ(set(CPU_SLOT_AVX_OFFSET, 3, OPERATION_APPLY).status, STATUS_FAILURE);
    EXPECT_EQ(ocMailbox().avxOffset(), 5);
    EXPECT_EQ(mailboxCommands(), (std::vector<uint8_t>{OcMailbox::kAvxOffset, OcMailbox::kAvxOffset}));
    EXPECT_EQ(ocMailbox().log()[1].completion, OcMailbox::kLocked);

    build([](sim::Json &p) {
        p["ocMailbox"]["avxOffset"] = 5;
        p["ocMailbox"]["busyPolls"] = 4294967295u;
    });
    EXPECT_EQ(set(CPU_SLOT_AVX_OFFSET, 3, OPERATION_APPLY).status, STATUS_FAILURE);
    EXPECT_EQ(ocMailbox().avxOffset(), 5);
    // Only the read was tried, and it never ran.
    ASSERT_EQ(mailboxCommands(), (std::vector<uint8_t>{OcMailbox::kAvxOffset}));
    EXPECT_TRUE(ocMailbox().log()[0].dropped);
}

// ---------------------------------------------------------------------------
// BCLK

// The base clock only describes itself: 40000 kHz + 10 kHz a step, 100 MHz
// by default. Get and set answer success and touch nothing.
TEST_F(RingGraphicsAvx, BclkDescribesItselfAndTouchesNothing)
{
    build();
    ItemDescriptor d = describe(CPU_SLOT_BCLK);
    EXPECT_EQ(d.id, BCLK_FREQUENCY_ITEM);
    EXPECT_STREQ(d.name, "BCLK Frequency");
    EXPECT_EQ(d.flags, ITEM_FLAG_FIXED);
    EXPECT_EQ(d.defaultValue, 6000);
    EXPECT_EQ(d.base, 0xFF009C40u);
    EXPECT_EQ(d.step, 10);
    EXPECT_EQ(d.count, 49801);
    EXPECT_TRUE(registered(BCLK_FREQUENCY_ITEM));
    EXPECT_TRUE(traced("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK"));

    ItemStatus status = get(CPU_SLOT_BCLK);
    EXPECT_EQ(status.value, 0xDEADu);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    status = set(CPU_SLOT_BCLK, 1234, OPERATION_STORE | OPERATION_APPLY);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_TRUE(variableMailbox().requests().empty());
    EXPECT_TRUE(board().accessLog().records().empty());
}

} // namespace
