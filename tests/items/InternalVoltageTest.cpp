// The CPU internal voltage items over the simulated processor's
// overclocking mailbox: the 88-byte block of sub-values, the index encodings
// of each domain, and what a set writes.
#include "CpuItemsTestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "items/cpu/internal_voltage.h"
#include "platform/oc_mailbox.h"

namespace {

using namespace cputest;
using sim::OcMailbox;

constexpr size_t kBlockWords = 22;

struct Block {
    uint32_t words[kBlockWords];
};

class InternalVoltage : public CpuItems {
  protected:
    // A get with a data area of `size` bytes filled with 0xAB.
    ItemStatus getBlock(CpuSlot slot, uint32_t size, std::vector<uint8_t> &area)
    {
        area.assign(size + 8, 0xAB);
        ItemStatus status = request();
        status.dataSize = size;
        status.data = area.data();
        item(slot).GetItem(&status);
        return status;
    }

    Block block(CpuSlot slot)
    {
        std::vector<uint8_t> area;
        ItemStatus status = getBlock(slot, 88, area);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        Block b;
        std::memcpy(b.words, area.data(), sizeof b.words);
        return b;
    }

    // Sets from (key, value) pairs; the terminator is added.
    ItemStatus setPairs(CpuSlot slot, std::vector<uint32_t> pairs)
    {
        pairs.push_back(VOLTAGE_KEY_END);
        ItemStatus status = request();
        status.dataSize = static_cast<uint32_t>(pairs.size() * 4);
        status.data = reinterpret_cast<uint8_t *>(pairs.data());
        item(slot).SetItem(&status);
        return status;
    }

    OcMailbox::VfSettings vf(uint8_t domain) { return ocMailbox().vf(domain).value(); }

    bool traced(const std::string &text) const
    {
        std::vector<std::string> traces = tracesSince(firstTrace);
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    }

    void setVf(uint8_t domain, const OcMailbox::VfSettings &settings)
    {
        uint64_t request = uint64_t(0x80000011 | domain << 8) << 32 | settings.word();
        ASSERT_TRUE(board().msrs().write(0x150, request));
        // The processor runs it once it has answered busy for its polls.
        for (uint32_t poll = 0; poll <= ocMailbox().busyPolls(); ++poll)
            board().msrs().read(0x150);
        ASSERT_EQ(this->vf(domain), settings);
        ocMailbox().clearLog();
    }
};

TEST_F(InternalVoltage, BlockCarriesTheThreeSubValuesOfTheCatalogue)
{
    build();
    setVf(OC_DOMAIN_CORE, {});
    Block core = block(CPU_SLOT_CORE_SVID_VOLTAGE);
    // An offset of 0 mV is index 999.
    const uint32_t expected[kBlockWords] = {
        0,   999, 0x08000000, 0, 0x00FFFC19, 1,          1999, 1, 0, 0x08000000, 750,
        250, 1,   1671,       2, 0,          0x08000000, 0,    0, 1, 2,          0xFFFFFFFF};
    EXPECT_EQ(std::vector<uint32_t>(core.words, core.words + kBlockWords),
              std::vector<uint32_t>(expected, expected + kBlockWords));

    setVf(OC_DOMAIN_SYSTEM_AGENT, {});
    Block agent = block(CPU_SLOT_SYSTEM_AGENT_VOLTAGE);
    EXPECT_EQ(agent.words[1], 0u); // no bias
    EXPECT_EQ(agent.words[4], 0u); // offset base
    EXPECT_EQ(agent.words[6], 1000u);
    EXPECT_EQ(agent.words[10], 300u);
    EXPECT_EQ(agent.words[11], 700u);
    EXPECT_EQ(agent.words[13], 901u);

    Block l2 = block(CPU_SLOT_L2_VOLTAGE);
    EXPECT_EQ(l2.words[11], 700u);
    EXPECT_EQ(l2.words[13], 1101u);
    Block cache = block(CPU_SLOT_CACHE_SVID_VOLTAGE);
    EXPECT_EQ(cache.words[11], 250u);
    EXPECT_EQ(cache.words[13], 1671u);
}

TEST_F(InternalVoltage, DataAreaMustHoldTheBlock)
{
    build();
    std::vector<uint8_t> area;
    ItemStatus small = getBlock(CPU_SLOT_CORE_SVID_VOLTAGE, 87, area);
    EXPECT_EQ(small.status, STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(small.dataSize, 87u);
    EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0xAB; }));

    ItemStatus large = getBlock(CPU_SLOT_CORE_SVID_VOLTAGE, 200, area);
    EXPECT_EQ(large.status, STATUS_SUCCESS);
    EXPECT_EQ(large.dataSize, 88u);
    EXPECT_EQ(area[88], 0xAB);
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012\r\n"));
}

// Hardware values and the indexes the host sees, per domain.
TEST_F(InternalVoltage, IndexesEncodeTheHardwareSettings)
{
    struct Case {
        CpuSlot slot;
        uint8_t domain;
        OcMailbox::VfSettings hardware; // 1/1024 V units
        uint32_t offsetIndex;
        uint32_t targetIndex;
        uint32_t mode;
    };
    const Case cases[] = {
        // -50 mV offset (0x7CD = -51/1024 V) on the cores, 1000 mV target in mode 1.
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {0x30, 0x400, 1, -51}, 949, 750, 1},
        // A target at or below the base is no target.
        {CPU_SLOT_CACHE_SVID_VOLTAGE, OC_DOMAIN_RING, {0, 0x100, 0, 0}, 999, 0, 0},
        // The system agent's offset is its own index, negative ones too.
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {0, 0x400, 0, -51}, uint32_t(-50), 300, 0},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {0, 0, 0, 102}, 100, 0, 0},
        {CPU_SLOT_L2_VOLTAGE, OC_DOMAIN_L2, {0, 0x400, 1, 0}, 999, 300, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.domain);
        build();
        setVf(c.domain, c.hardware);
        Block b = block(c.slot);
        EXPECT_EQ(b.words[1], c.offsetIndex);
        EXPECT_EQ(b.words[8], c.targetIndex);
        EXPECT_EQ(b.words[15], c.mode);
    }
}

TEST_F(InternalVoltage, SetWritesTheNamedSubValuesAndKeepsTheRest)
{
    build();
    setVf(OC_DOMAIN_CORE, {0x33, 0x200, 1, 10});
    ocMailbox().clearLog();
    ItemStatus status = setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_OFFSET, 949});
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    OcMailbox::VfSettings now = vf(OC_DOMAIN_CORE);
    EXPECT_EQ(now.voltageOffset, -51);
    EXPECT_EQ(now.maxOcRatio, 0x33);
    EXPECT_EQ(now.voltageTargetMode, 1);
    EXPECT_EQ(now.voltageTarget, 0x200);
    // FIVR read and write, then the VF read and write.
    EXPECT_EQ(mailboxCommands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
    EXPECT_EQ(block(CPU_SLOT_CORE_SVID_VOLTAGE).words[1], 949u);

    // Target index 750 is 1000 mV; index 0 is no target rather than the base.
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 750});
    EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageTarget, 0x400);
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 0});
    EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageTarget, 0);

    setPairs(CPU_SLOT_SYSTEM_AGENT_VOLTAGE, {VOLTAGE_KEY_OFFSET, uint32_t(-20), VOLTAGE_KEY_TARGET, 100});
    EXPECT_EQ(vf(OC_DOMAIN_SYSTEM_AGENT).voltageOffset, -20); // (20 * 1024 + 500) / 1000
    EXPECT_EQ(vf(OC_DOMAIN_SYSTEM_AGENT).voltageTarget, 819); // 800 mV
}

TEST_F(InternalVoltage, EmptyListRewritesWhatWasRead)
{
    build();
    setVf(OC_DOMAIN_RING, {0x2A, 0x480, 1, -20});
    ocMailbox().clearLog();
    EXPECT_EQ(setPairs(CPU_SLOT_CACHE_SVID_VOLTAGE, {}).status, STATUS_SUCCESS);
    ASSERT_EQ(mailboxCommands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
    EXPECT_EQ(ocMailbox().log()[3].data, ocMailbox().log()[2].replyData);
}

TEST_F(InternalVoltage, FivrKeepsItsFirstFlagOnly)
{
    build([](sim::Json &p) { p["ocMailbox"]["fivr"] = "0xC"; });
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {});
    EXPECT_EQ(ocMailbox().fivrConfig(), 0x4u);
}

// Without full overclocking unlock (MSR 0x194 bits 19:17) a target in mode 0
// is not written.
TEST_F(InternalVoltage, TargetInModeZeroNeedsFullUnlock)
{
    build([](sim::Json &p) { setMsr(p, 0x194, 0x000C0000); });
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 750, VOLTAGE_KEY_MODE, 0});
    EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageTarget, 0);
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 750, VOLTAGE_KEY_MODE, 1});
    EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageTarget, 0x400);

    build([](sim::Json &p) { setMsr(p, 0x194, 0x000E0000); });
    setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 750, VOLTAGE_KEY_MODE, 0});
    EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageTarget, 0x400);
}

// A host that gives the list's size is not read past it: a list whose
// terminator the size cuts off is refused before anything reaches the
// processor, and one that ends within it is applied up to its terminator.
TEST_F(InternalVoltage, ListMustEndWithinItsDataSize)
{
    const uint32_t words[] = {VOLTAGE_KEY_OFFSET, 949, VOLTAGE_KEY_MODE, 1, VOLTAGE_KEY_END,
                              VOLTAGE_KEY_TARGET, 750};
    struct Case {
        uint32_t dataSize;
        bool applied;
    };
    // Sizes that cut the first pair, the second, the terminator; that hold
    // the terminator; and that reach past it.
    for (const Case &c : {Case{4, false}, Case{8, false}, Case{16, false}, Case{18, false}, Case{20, true},
                          Case{sizeof words, true}}) {
        SCOPED_TRACE(c.dataSize);
        build();
        setVf(OC_DOMAIN_CORE, {0, 0, 0, 0});
        std::vector<uint32_t> list(std::begin(words), std::end(words));
        ItemStatus status = request();
        status.dataSize = c.dataSize;
        status.data = reinterpret_cast<uint8_t *>(list.data());
        item(CPU_SLOT_CORE_SVID_VOLTAGE).SetItem(&status);
        EXPECT_EQ(status.status, c.applied ? STATUS_SUCCESS : STATUS_FAILURE);
        EXPECT_EQ(vf(OC_DOMAIN_CORE),
                  (c.applied ? OcMailbox::VfSettings{0, 0, 1, -51} : OcMailbox::VfSettings{}));
        if (!c.applied) {
            EXPECT_TRUE(mailboxCommands().empty()) << "neither the FIVR nor the VF settings are written";
            EXPECT_TRUE(
                traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! list without end \r\n"));
        }
    }
}

// A host that gives no size is trusted to end the list, but only within the
// room of 16 pairs (128 bytes): 15 pairs and the terminator are taken; a list
// whose terminator comes later, or never, fails the item without a write,
// and nothing past the 128 bytes is read. Each list ends where an
// inaccessible page begins, so reading on would fault.
TEST_F(InternalVoltage, ListWithoutSizeMustEndWithinSixteenPairs)
{
    build();
    const long page = sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t *>(map) + page, page, PROT_NONE), 0);
    auto list = [&](size_t pairs, bool terminated) {
        const size_t words = 2 * pairs + (terminated ? 1 : 0);
        uint32_t *at = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(map) + page) - words;
        for (size_t i = 0; i < pairs; i++) {
            at[2 * i] = VOLTAGE_KEY_OFFSET;
            at[2 * i + 1] = 949;
        }
        if (terminated)
            at[words - 1] = VOLTAGE_KEY_END;
        return reinterpret_cast<uint8_t *>(at);
    };
    struct Case {
        size_t pairs;
        bool terminated;
        int32_t status;
    };
    for (const Case &c : {Case{15, true, STATUS_SUCCESS}, Case{16, true, STATUS_FAILURE},
                          Case{16, false, STATUS_FAILURE}, Case{40, false, STATUS_FAILURE}}) {
        SCOPED_TRACE(testing::Message()
                     << c.pairs << " pairs" << (c.terminated ? " and the terminator" : ""));
        setVf(OC_DOMAIN_CORE, {0, 0, 0, 0});
        ItemStatus status = request();
        status.dataSize = 0;
        status.data = list(c.pairs, c.terminated);
        item(CPU_SLOT_CORE_SVID_VOLTAGE).SetItem(&status);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(vf(OC_DOMAIN_CORE).voltageOffset, c.status == STATUS_SUCCESS ? -51 : 0);
    }
    munmap(map, 2 * page);
}

// Each key takes an index of its block's range only; a list that names a value
// outside it is refused whole, before the FIVR or the VF settings are written,
// so that an index of -1 or one past the count never becomes a voltage. The
// system agent's offset is the offset itself, negative ones as it reads them.
TEST_F(InternalVoltage, ValuesOutsideTheirKeysRangeAreRefusedUnwritten)
{
    struct Case {
        CpuSlot slot;
        uint8_t domain;
        std::vector<uint32_t> pairs;
        bool applied;
    };
    const Case cases[] = {
        // A target of -1 would be 249 mV, one of 1671 1921 mV.
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {VOLTAGE_KEY_TARGET, 0xFFFFFFFF}, false},
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {VOLTAGE_KEY_TARGET, 1671}, false},
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {VOLTAGE_KEY_TARGET, 1670}, true},
        {CPU_SLOT_CACHE_SVID_VOLTAGE, OC_DOMAIN_RING, {VOLTAGE_KEY_OFFSET, 1999}, false},
        {CPU_SLOT_CACHE_SVID_VOLTAGE, OC_DOMAIN_RING, {VOLTAGE_KEY_OFFSET, 0xFFFFFFFF}, false},
        {CPU_SLOT_CACHE_SVID_VOLTAGE, OC_DOMAIN_RING, {VOLTAGE_KEY_OFFSET, 1998}, true},
        {CPU_SLOT_L2_VOLTAGE, OC_DOMAIN_L2, {VOLTAGE_KEY_TARGET, 1101}, false},
        // Mode 2 would be sent as mode 0.
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {VOLTAGE_KEY_MODE, 2}, false},
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {VOLTAGE_KEY_MODE, 1}, true},
        // A good pair before a bad one is not applied either.
        {CPU_SLOT_CORE_SVID_VOLTAGE,
         OC_DOMAIN_CORE,
         {VOLTAGE_KEY_OFFSET, 949, VOLTAGE_KEY_TARGET, 0x10000},
         false},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {VOLTAGE_KEY_OFFSET, 1000}, false},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {VOLTAGE_KEY_OFFSET, uint32_t(-1000)}, false},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {VOLTAGE_KEY_OFFSET, uint32_t(-999)}, true},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {VOLTAGE_KEY_OFFSET, 999}, true},
        {CPU_SLOT_SYSTEM_AGENT_VOLTAGE, OC_DOMAIN_SYSTEM_AGENT, {VOLTAGE_KEY_TARGET, 901}, false},
        // A key the item does not know is skipped, whatever its value.
        {CPU_SLOT_CORE_SVID_VOLTAGE, OC_DOMAIN_CORE, {7, 0xFFFFFFFF}, true},
    };
    build([](sim::Json &p) { setMsr(p, 0x194, 0x000E0000); });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "domain " << int(c.domain) << " key "
                                        << c.pairs[c.pairs.size() - 2] << " value " << c.pairs.back());
        const OcMailbox::VfSettings before{0, 0x300, 1, 0};
        setVf(c.domain, before);
        ItemStatus status = setPairs(c.slot, c.pairs);
        EXPECT_EQ(status.status, c.applied ? STATUS_SUCCESS : STATUS_FAILURE);
        if (c.applied) {
            EXPECT_EQ(mailboxCommands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
        } else {
            EXPECT_TRUE(mailboxCommands().empty()) << "neither the FIVR nor the VF settings are written";
            EXPECT_EQ(vf(c.domain), before);
        }
    }
}

TEST_F(InternalVoltage, ProcessorRefusalsFailTheItem)
{
    // A refused read: nothing is written.
    build([](sim::Json &p) { p["ocMailbox"]["domains"] = {{"0", sim::Json::object()}}; });
    EXPECT_EQ(setPairs(CPU_SLOT_CACHE_SVID_VOLTAGE, {VOLTAGE_KEY_OFFSET, 949}).status, STATUS_FAILURE);
    std::vector<uint8_t> area;
    EXPECT_EQ(getBlock(CPU_SLOT_CACHE_SVID_VOLTAGE, 88, area).status, STATUS_FAILURE);
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x2 \r\n"));

    // A locked processor refuses the target.
    build([](sim::Json &p) { p["ocMailbox"]["locked"] = true; });
    EXPECT_EQ(setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_TARGET, 750, VOLTAGE_KEY_MODE, 1}).status,
              STATUS_FAILURE);
    EXPECT_TRUE(traced("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x1 \r\n"));
}

// Read-backs of the write that disagree deliver no completion code: the set
// must not pass for a success.
TEST_F(InternalVoltage, WriteWhoseReadBacksDisagreeFails)
{
    build();
    board().clock().watch([] {
        for (const OcMailbox::Command &command : ocMailbox().log())
            if (command.command == OcMailbox::kWriteVf)
                ocMailbox().setReadBacks(OcMailbox::ReadBacks::BothHalvesDisagree);
    });
    EXPECT_EQ(setPairs(CPU_SLOT_CORE_SVID_VOLTAGE, {VOLTAGE_KEY_OFFSET, 949}).status, STATUS_FAILURE);
}

} // namespace
