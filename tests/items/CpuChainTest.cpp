// The CPU group's start-up chain: the byte fields of the two overclocking
// settings variables it builds first, and the order in which the group's
// items are built and reach the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/item_classes.h"
#include "items/cpu/ring_graphics_avx.h"
#include "tests/items/CpuItemsTestSupport.h"

namespace {

using namespace cputest;

// The byte fields as the BIOS lays out its two variables.
struct Field {
    CpuSlot slot;
    ItemId id;
    const char *variable;
    uint32_t offset;
};
const Field kFields[] = {
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_0, 0x0300FF13, kApData, 2},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_1, 0x0300FF14, kApData, 3},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_2, 0x0300FF15, kApData, 4},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_3, 0x0300FF16, kApData, 5},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_4, 0x0300FF17, kApData, 6},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_5, 0x0300FF19, kApData, 7},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_6, 0x0300FF1A, kApData, 8},
    {CPU_SLOT_AP_PCORE_DEFAULT_RATIO_7, 0x0300FF1B, kApData, 9},
    {CPU_SLOT_AP_PCORE_GROUPS, 0x0300FF20, kApData, 0},
    {CPU_SLOT_AP_ECORE_GROUPS, 0x0300FF21, kApData, 1},
    {CPU_SLOT_AP_BYTE_10, 0x0300FF22, kApData, 10},
    {CPU_SLOT_AP_ECORE_RATIO_BASE, 0x0300FF23, kApData, 11},
    {CPU_SLOT_OCMR_PCORE_RATIO_MODE, 0x03FF0001, kSettings, 54},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_0, 0x03FF0002, kSettings, 55},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_1, 0x03FF0003, kSettings, 56},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_2, 0x03FF0004, kSettings, 57},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_3, 0x03FF0005, kSettings, 58},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_4, 0x03FF0006, kSettings, 59},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_5, 0x03FF0007, kSettings, 60},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_6, 0x03FF0008, kSettings, 61},
    {CPU_SLOT_OCMR_PCORE_SAVED_RATIO_7, 0x03FF0009, kSettings, 62},
    {CPU_SLOT_OCMR_ECORE_RATIO_MODE, 0x03FF0011, kSettings, 72},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_0, 0x03FF0012, kSettings, 73},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_1, 0x03FF0013, kSettings, 74},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_2, 0x03FF0014, kSettings, 75},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_3, 0x03FF0015, kSettings, 76},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_4, 0x03FF0016, kSettings, 77},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_5, 0x03FF0017, kSettings, 78},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_6, 0x03FF0018, kSettings, 79},
    {CPU_SLOT_OCMR_ECORE_SAVED_RATIO_7, 0x03FF0019, kSettings, 80},
    {CPU_SLOT_OCMR_GT_RATIO, 0x03FF0050, kSettings, 52},
    {CPU_SLOT_OCMR_BYTE_334, 0x03FF0090, kSettings, 334},
    {CPU_SLOT_OCMR_DRAM_VOLTAGE_STEP, 0x03FF0020, kSettings, 414},
};

// The registered items of the group this chain builds, in the order the
// host must receive them.
const std::vector<ItemId> kRegisteredInOrder = {
    0x030600A0, // the group header
    BCLK_FREQUENCY_ITEM,
    GRAPHICS_FREQUENCY_ITEM,
    PCORE_SELECT_ITEM,
    ECORE_SELECT_ITEM, // selects before the ratio items
    DEFAULT_PCORE_RATIO_ITEM,
    PCORE_RATIO_ITEM,
    ECORE_RATIO_ITEM,
    CACHE_RATIO_ITEM,
    AVX_OFFSET_ITEM,
    0x030D0012,
    0x030D0022,
    0x030D0026,
    0x030D0028, // the internal voltage domains
    0x03020027,
    0x0302001B,
    0x03020034,
    0x03020035,
    0x03020036,
    0x03020037,
    0x03020038,
    0x03020039,
    0x03020061, // the external regulators and the rails the pads switch
    0x030E0010,
    0x030E0014,
    0x030E0016,
    0x030E0017,
    0x030E0018,
    0x030E0020,
    0x030E0021,
    0x030E0023,
    0x030E0025,
    0x030E0019,
    0x030E001A, // the DRAM PMICs, the selection items last
};

// Every field is built right after the header, in the order above, before
// any registered item; the registered items follow in their order.
TEST(CpuChainTable, FieldsComeFirstThenTheRegisteredItemsInOrder)
{
    ASSERT_GT(kCpuChain.count, 1 + std::size(kFields));
    const ChainLink &header = kCpuChain.links[0];
    EXPECT_EQ(header.descriptor.id, 0x030600A0u);
    EXPECT_NE(header.entries.describe, nullptr);

    for (size_t i = 0; i < std::size(kFields); i++) {
        const ChainLink &link = kCpuChain.links[1 + i];
        SCOPED_TRACE(std::to_string(i));
        EXPECT_EQ(link.descriptor.id, kFields[i].id);
        EXPECT_EQ(link.slot, &g_cpuSlots[kFields[i].slot]);
        EXPECT_EQ(link.entries.describe, nullptr) << "a field is never registered";
        EXPECT_EQ(link.objectSize, sizeof(C_OCMR_ITEM));
    }

    std::vector<ItemId> registered = {header.descriptor.id};
    for (uint32_t i = 1 + std::size(kFields); i < kCpuChain.count; i++) {
        const ChainLink &link = kCpuChain.links[i];
        EXPECT_NE(link.entries.describe, nullptr) << std::hex << link.descriptor.id << " after the fields";
        if (std::find(kRegisteredInOrder.begin(), kRegisteredInOrder.end(), link.descriptor.id) !=
            kRegisteredInOrder.end())
            registered.push_back(link.descriptor.id);
    }
    EXPECT_EQ(registered, kRegisteredInOrder);
}

class CpuChain : public CpuItems {};

// Each field reads its own byte of its own variable, once, and then answers
// from its cache.
TEST_F(CpuChain, EachFieldReadsItsOwnByteOnce)
{
    // A distinct value in every field, in place before the chain reads any.
    build(nullptr, [] {
        for (size_t i = 0; i < std::size(kFields); i++)
            setByte(kFields[i].variable, kFields[i].offset, uint8_t(0x41 + i));
    });
    for (size_t i = 0; i < std::size(kFields); i++) {
        const Field &f = kFields[i];
        SCOPED_TRACE(std::to_string(f.id));
        ItemDescriptor d = describe(f.slot);
        EXPECT_EQ(d.id, f.id);
        EXPECT_EQ(d.name, nullptr);
        EXPECT_EQ(d.flags, 0u);
        EXPECT_EQ(d.defaultValue, 0);

        ItemStatus status = get(f.slot);
        EXPECT_EQ(status.value, 0x41 + i);
        EXPECT_EQ(status.status, STATUS_SUCCESS);

        // The BIOS changing the byte afterwards is not seen.
        setByte(f.variable, f.offset, 0x20);
        EXPECT_EQ(get(f.slot).value, 0x41 + i);
    }
    // One read per field in all, those the chain made while building
    // included; the E-core group count is asked for by two constructors.
    std::vector<sim::VariableMailbox::Request> reads = chainRequests;
    for (const auto &r : variableMailbox().requests())
        reads.push_back(r);
    for (const Field &f : kFields) {
        size_t n = std::count_if(reads.begin(), reads.end(), [&](const sim::VariableMailbox::Request &r) {
            return r.name == f.variable && r.fieldOffset == f.offset && r.fieldSize == 1 &&
                   r.command == sim::VariableMailbox::kReadField;
        });
        EXPECT_EQ(n, 1u) << std::hex << f.id;
    }
}

TEST_F(CpuChain, RatioModeIsWrittenOnlyWithTheStoreBit)
{
    const struct {
        uint32_t operation;
        bool writes;
    } cases[] = {
        {OPERATION_APPLY, false}, {OPERATION_STORE, true}, {OPERATION_STORE | OPERATION_APPLY, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        build();
        ASSERT_EQ(byteOf(kSettings, 54), 0);
        ItemStatus status = set(CPU_SLOT_OCMR_PCORE_RATIO_MODE, 2, c.operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(byteOf(kSettings, 54), c.writes ? 2 : 0);
        EXPECT_EQ(variableMailbox().requests().size(), c.writes ? 1u : 0u);
        // Nothing else of the variable changes.
        EXPECT_EQ(byteOf(kSettings, 53), 0);
        EXPECT_EQ(byteOf(kSettings, 55), 0);
    }
}

// The host receives the group's items in chain order; the fields are built
// silently and the constructors that read them found them.
TEST_F(CpuChain, RegistersInChainOrderAndBuildsFieldsSilently)
{
    build();
    std::vector<ItemId> ids;
    for (uint32_t i = 0; i < ZlhubCount(); i++) {
        DescribeEntry describeEntry;
        ItemEntry getEntry, setEntry;
        ASSERT_EQ(ZlhubEntryAt(i, &describeEntry, &getEntry, &setEntry), 1);
        ItemDescriptor d{};
        describeEntry(&d);
        if (std::find(kRegisteredInOrder.begin(), kRegisteredInOrder.end(), d.id) != kRegisteredInOrder.end())
            ids.push_back(d.id);
    }
    EXPECT_EQ(ids, kRegisteredInOrder);

    for (const std::string &trace : tracesSince(firstTrace)) {
        for (const Field &f : kFields) {
            char id[16];
            std::snprintf(id, sizeof id, "%08X", f.id);
            EXPECT_EQ(trace.find(id), std::string::npos) << trace;
        }
    }
    // The select items took their counts from the fields: 8 P-core and 4
    // E-core groups on this board.
    EXPECT_EQ(describe(CPU_SLOT_PCORE_SELECT).count, 8);
    EXPECT_EQ(describe(CPU_SLOT_ECORE_SELECT).count, 4);
    EXPECT_EQ(PCoreCount, 8);
}

} // namespace
