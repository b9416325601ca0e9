// The VRM settings group over the simulated board: the options each item takes from its one-based
// settings byte, the load-line codes read back from and written to the regulator at SMBus 0x20, the
// power phase records with their read-modify-writes, the values refused before any traffic, the
// ACPI global lock around every access, and the graphics item withheld without integrated graphics.
#include "SmbusItemsTestSupport.h"

#include "items/setup/vrm_chain.h"
#include "platform/physical.h"
#include "sim/core/AccessLog.h"
#include "sim/firmware/GlobalLockFirmware.h"

namespace vrmtest {
namespace {

using namespace cputest;
using namespace smbustest;
using Rail = sim::VoltageRegulator::Rail;

// Drives the three VRM items against a simulated regulator and checks each request from several
// sides: the status returned, the item's current option, the settings bytes, the regulator's
// registers and the exact bus traffic. The fixture boots a board, sets IgdEnabled, runs the chain
// and only then clears the logs, so what a test counts comes from its own requests. getVrm() and
// setVrm() send those requests, while transfers(), writes() and portAccesses() read back what they
// caused. Settings bytes have to be planted before the chain runs, because the items take their
// starting option from them.
constexpr uint8_t kRegulator = 0x20;
constexpr uint32_t kCpuLoadLineByte = 0x509;
constexpr uint32_t kPowerPhaseByte = 0x512;
constexpr uint32_t kGraphicsLoadLineByte = 0x516;

// Throws on an empty slot, which the test framework reports as a failure of that test instead of a
// crash on a null item.
C_VRM_OPTION_ITEM &vrm(VrmSlot slot)
{
    if (g_vrmSlots[slot] == nullptr)
        throw std::runtime_error("slot " + std::to_string(slot) + " is empty");
    return *static_cast<C_VRM_OPTION_ITEM *>(g_vrmSlots[slot]);
}

// 0xDEAD lies outside the options used here, so a get that leaves the value alone is noticed.
ItemStatus getVrm(VrmSlot slot)
{
    ItemStatus status = request(0xDEAD);
    vrm(slot).GetItem(&status);
    return status;
}

ItemStatus setVrm(VrmSlot slot, uint32_t value, uint32_t operation = OPERATION_STORE | OPERATION_APPLY)
{
    ItemStatus status = request(value, operation);
    vrm(slot).SetItem(&status);
    return status;
}

// Every transfer on the bus since the log was cleared, as "R 20:0D=99" or "W 20:0D=99".
std::vector<std::string> transfers()
{
    std::vector<std::string> out;
    for (const sim::SmbusHost::Transaction &t : host().transactions()) {
        // The longest text, such as "W 20:0D=99", takes ten characters and a terminator, well
        // within the buffer.
        char text[32];
        std::snprintf(text, sizeof text, "%c %02X:%02X=%02X",
                      t.transfer.direction == sim::SmbusDevice::Direction::Read ? 'R' : 'W',
                      t.transfer.address, t.transfer.command, t.transfer.data);
        out.emplace_back(text);
    }
    return out;
}

// Taking the global lock and driving the bus both go through I/O ports, so a count of zero proves
// that a request did neither. The bus log alone would not show a lock that was taken and given
// back.
size_t portAccesses()
{
    return board()
        .accessLog()
        .filter([](const sim::AccessRecord &r) {
            return r.kind == sim::AccessKind::PortRead || r.kind == sim::AccessKind::PortWrite;
        })
        .size();
}

sim::GlobalLockFirmware &lockFirmware()
{
    return board().component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName);
}

// Boots the edited default board, fills IgdEnabled from it as the CPU group's constructors do, and
// runs the VRM chain; the logs start empty after it.
class VrmItems : public testing::Test {
  protected:
    void build(const itemtest::Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        // The variable is global and may hold the answer for an earlier board, so it is reset
        // before being filled. This must come before the chain, which decides from it how to
        // register the graphics item.
        IgdEnabled = 0;
        IsIgdEnabled(&IgdEnabled);
        ZlhubClear();
        // Marks where this chain's output begins, so traces() leaves out lines from earlier
        // builds.
        firstTrace = ZlsimTraceCount();
        RunChain(kVrmChain);
        // Cleared last, so that traffic from the boot and the chain does not count against the
        // test.
        host().clearTransactions();
        board().accessLog().clear();
    }

    // The settings bytes of the three items before the chain runs.
    void buildWithBytes(uint8_t cpu, uint8_t phase, uint8_t graphics)
    {
        build(nullptr, [&] {
            setByte(kSettings, kCpuLoadLineByte, cpu);
            setByte(kSettings, kPowerPhaseByte, phase);
            setByte(kSettings, kGraphicsLoadLineByte, graphics);
        });
    }

    std::vector<std::string> traces() const
    {
        std::vector<std::string> out;
        for (uint32_t i = firstTrace; i < ZlsimTraceCount(); i++)
            out.emplace_back(ZlsimTraceAt(i));
        return out;
    }

    uint32_t firstTrace = 0;
};

TEST_F(VrmItems, TheCurrentOptionIsTheOneBasedSettingsByteLessOne)
{
    // A byte of 0 gives option 0 just as 1 does, rather than wrapping below zero. The upper end is
    // not checked against the item's range: 3 gives the power phase option 2, which a set would
    // refuse.
    const struct {
        uint8_t byte;
        uint32_t option;
    } cases[] = {{3, 2}, {0, 0}, {1, 0}, {2, 1}, {7, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.byte));
        buildWithBytes(c.byte, c.byte, c.byte);
        for (VrmSlot slot : {VRM_SLOT_CPU_LOAD_LINE, VRM_SLOT_POWER_PHASE, VRM_SLOT_GRAPHICS_LOAD_LINE})
            EXPECT_EQ(vrm(slot).CurrentOption(), c.option) << "slot " << slot;
        // The power phase is not read back from the regulator: a get answers the current option.
        ItemStatus status = getVrm(VRM_SLOT_POWER_PHASE);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.option);
        EXPECT_TRUE(host().transactions().empty());
    }
}

TEST_F(VrmItems, LoadLineReadsTheFirstOptionWhoseCodeEveryRegisterHolds)
{
    // Built from bytes 5 and 2, the items start at options 4 and 1, which are the answers when no
    // code matches. The CPU item needs both registers to agree: 0x99 in each gives option 2, but
    // 0x99 beside 0x88 falls back to 4. In the first graphics case 0x0D holds a valid code as
    // well, to show that this item looks only at 0x2E.
    const struct {
        VrmSlot slot;
        std::vector<std::pair<uint8_t, uint8_t>> registers;
        uint32_t value;
    } cases[] = {
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0x99}, {0x0E, 0x99}}, 2},
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0xEE}, {0x0E, 0xEE}}, 0},
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0x00}, {0x0E, 0x00}}, 7},
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0x99}, {0x0E, 0x88}}, 4}, // no match: the current option
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0x88}, {0x0E, 0x99}}, 4},
        {VRM_SLOT_CPU_LOAD_LINE, {{0x0D, 0x12}, {0x0E, 0x12}}, 4},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, {{0x2E, 0x22}, {0x0D, 0x99}}, 6},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, {{0x2E, 0x21}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " value " << c.value);
        buildWithBytes(5, 1, 2);
        for (const auto &[number, value] : c.registers)
            setReg(kRegulator, number, value);
        ItemStatus status = getVrm(c.slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.value);
        EXPECT_EQ(vrm(c.slot).CurrentOption(), c.slot == VRM_SLOT_CPU_LOAD_LINE ? 4u : 1u)
            << "a read leaves the current option";
        // Both CPU registers are read in every case, even when the first already rules out a
        // match.
        const std::vector<std::string> reads = c.slot == VRM_SLOT_CPU_LOAD_LINE
                                                   ? std::vector<std::string>{"R 20:0D", "R 20:0E"}
                                                   : std::vector<std::string>{"R 20:2E"};
        std::vector<std::string> seen;
        for (const std::string &t : transfers())
            seen.push_back(t.substr(0, 7));
        EXPECT_EQ(seen, reads);
    }
}

// A failed read answers a zero byte, which is option 7's code: it must not be taken for it.
TEST_F(VrmItems, AFailedReadReportsTheCurrentOption)
{
    for (VrmSlot slot : {VRM_SLOT_CPU_LOAD_LINE, VRM_SLOT_GRAPHICS_LOAD_LINE}) {
        SCOPED_TRACE(slot);
        buildWithBytes(3, 1, 3);
        // With the registers really at zero, taking the failed read at face value would answer 7.
        // The expected 2 is the settings byte 3 less one.
        setReg(kRegulator, 0x0D, 0x00);
        setReg(kRegulator, 0x0E, 0x00);
        setReg(kRegulator, 0x2E, 0x00);
        device(kRegulator).setFailure(sim::SmbusDevice::Failure::Nak);
        ItemStatus status = getVrm(slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, 2u);
    }
}

TEST_F(VrmItems, LoadLineSetWritesTheOptionsCodeAtOnceAndLeavesTheSetting)
{
    const struct {
        VrmSlot slot;
        uint32_t value, operation;
        std::vector<std::string> writes;
    } cases[] = {
        {VRM_SLOT_CPU_LOAD_LINE, 7, OPERATION_STORE | OPERATION_APPLY, {"20:0D=00", "20:0E=00"}},
        {VRM_SLOT_CPU_LOAD_LINE, 2, 0, {"20:0D=99", "20:0E=99"}},
        {VRM_SLOT_CPU_LOAD_LINE, 0, OPERATION_STORE, {"20:0D=EE", "20:0E=EE"}},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, 0, OPERATION_APPLY, {"20:2E=EE"}},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, 6, 0, {"20:2E=22"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " value " << c.value);
        // Byte 4 starts the items at option 3, which no case sets, so the new current option must
        // come from the set.
        buildWithBytes(4, 1, 4);
        ItemStatus status = setVrm(c.slot, c.value, c.operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(writes(), c.writes);
        EXPECT_EQ(vrm(c.slot).CurrentOption(), c.value);
        EXPECT_EQ(getVrm(c.slot).value, c.value);
        // A set reaches the regulator and the item's current option only, whatever the operation
        // bits say; the settings byte keeps its 4 even with the store bit.
        EXPECT_EQ(byteOf(kSettings, kCpuLoadLineByte), 4);
        EXPECT_EQ(byteOf(kSettings, kGraphicsLoadLineByte), 4);
        EXPECT_TRUE(host().violations().empty());
    }
}

// Under load the core rail droops by the load line the item chose.
TEST_F(VrmItems, TheChosenLoadLineSetsTheCoreDroopUnderLoad)
{
    buildWithBytes(0, 1, 0);
    // At 100 A each option step is worth 20 mV: option 3 gives 1060 + 3 * 20 = 1120 and option 7
    // gives 1200. Without a load current the options could not be told apart by voltage.
    regulator().setLoadCurrentMilliamps(Rail::Core, 100000);
    const struct {
        uint32_t option;
        int millivolts;
    } cases[] = {{0, 1060}, {3, 1120}, {6, 1180}, {7, 1200}};
    for (const auto &c : cases) {
        ASSERT_EQ(setVrm(VRM_SLOT_CPU_LOAD_LINE, c.option).status, STATUS_SUCCESS);
        EXPECT_EQ(regulator().voltageMillivolts(Rail::Core), c.millivolts) << c.option;
    }
}

TEST_F(VrmItems, PowerPhaseAppliesItsRecordKeepingTheOtherBits)
{
    const struct {
        uint32_t value;
        uint8_t mode1, mode2, reg05;
        std::vector<std::string> transfers;
    } cases[] = {
        {1,
         0x4F,
         0x2F,
         0xFF,
         {"R 20:1D=4F", "R 20:1E=2F", "R 20:05=FF", "W 20:1D=6F", "W 20:1E=3F", "W 20:01=33", "W 20:02=33",
          "W 20:03=19", "W 20:04=00", "W 20:05=8F", "W 20:06=00", "W 20:0B=33", "W 20:0C=33"}},
        {0,
         0x7F,
         0x3F,
         0x70,
         {"R 20:1D=7F", "R 20:1E=3F", "R 20:05=70", "W 20:1D=5F", "W 20:1E=2F", "W 20:01=00", "W 20:02=00",
          "W 20:03=00", "W 20:04=00", "W 20:05=00", "W 20:06=00", "W 20:0B=33", "W 20:0C=33"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        buildWithBytes(0, 1, 0);
        setReg(kRegulator, 0x1D, c.mode1);
        setReg(kRegulator, 0x1E, c.mode2);
        setReg(kRegulator, 0x05, c.reg05);
        setReg(kRegulator, 0x06, 0x5A);
        ItemStatus status = setVrm(VRM_SLOT_POWER_PHASE, c.value, 0);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(transfers(), c.transfers);
        EXPECT_EQ(vrm(VRM_SLOT_POWER_PHASE).CurrentOption(), c.value);
        EXPECT_EQ(getVrm(VRM_SLOT_POWER_PHASE).value, c.value);
        EXPECT_EQ(byteOf(kSettings, kPowerPhaseByte), 1);
    }
}

// One transfer another master breaks. The three registers whose other bits the record keeps are read
// before anything is written: a read that fails leaves every register as it was, since a byte made
// from a failed read would clear those bits. A write that fails stops the record. Either way the set
// fails and the current option stays.
TEST_F(VrmItems, PowerPhaseWhoseTransferFailsStopsAndFails)
{
    const struct {
        unsigned transfersBefore; // the record's transfers before the failing one
        const char *what;
        size_t writes; // the record's writes that went through
    } cases[] = {{0, "read of 0x1D", 0},  {1, "read of 0x1E", 0},  {2, "read of 0x05", 0},
                 {3, "write of 0x1D", 0}, {5, "write of 0x01", 2}, {12, "write of 0x0C", 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        buildWithBytes(0, 1, 0);
        setReg(kRegulator, 0x1D, 0x4F);
        setReg(kRegulator, 0x1E, 0x2F);
        setReg(kRegulator, 0x05, 0xFF);
        const auto before = device(kRegulator).registers();
        device(kRegulator).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, c.transfersBefore);
        EXPECT_EQ(setVrm(VRM_SLOT_POWER_PHASE, 1, 0).status, STATUS_FAILURE);
        EXPECT_EQ(vrm(VRM_SLOT_POWER_PHASE).CurrentOption(), 0u);
        EXPECT_EQ(writes(true).size(), c.writes);
        EXPECT_EQ(writes().size(), c.writes + (c.transfersBefore >= 3 ? 1 : 0))
            << "none after the failed one";
        if (c.writes == 0) {
            EXPECT_EQ(device(kRegulator).registers(), before);
        }
    }
}

// A load-line code that does not reach its register fails the set, which leaves the current option.
TEST_F(VrmItems, LoadLineWhoseWriteFailsFails)
{
    const struct {
        VrmSlot slot;
        unsigned transfersBefore;
        std::vector<std::string> writes; // the writes that went through
    } cases[] = {
        {VRM_SLOT_CPU_LOAD_LINE, 0, {}},
        {VRM_SLOT_CPU_LOAD_LINE, 1, {"20:0D=00"}},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " transfer " << c.transfersBefore);
        buildWithBytes(3, 1, 3);
        device(kRegulator).failOneTransfer(sim::SmbusDevice::Failure::BusCollision, c.transfersBefore);
        EXPECT_EQ(setVrm(c.slot, 7).status, STATUS_FAILURE);
        EXPECT_EQ(writes(true), c.writes);
        EXPECT_EQ(vrm(c.slot).CurrentOption(), 2u);
    }
}

TEST_F(VrmItems, PowerPhaseThreeIsAcceptedWithoutTouchingTheRegulator)
{
    buildWithBytes(0, 2, 0);
    ItemStatus status = setVrm(VRM_SLOT_POWER_PHASE, 3);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    // Asked of the item directly, because a get would take the lock and spoil the port count
    // below.
    EXPECT_EQ(vrm(VRM_SLOT_POWER_PHASE).CurrentOption(), 3u);
    EXPECT_TRUE(host().transactions().empty());
    EXPECT_EQ(portAccesses(), 0u) << "neither the lock nor the bus";
}

TEST_F(VrmItems, OutOfRangeOptionsAreRefusedBeforeAnyTraffic)
{
    const struct {
        VrmSlot slot;
        uint32_t value;
    } cases[] = {
        {VRM_SLOT_CPU_LOAD_LINE, 8},
        {VRM_SLOT_CPU_LOAD_LINE, 0x100},
        {VRM_SLOT_CPU_LOAD_LINE, 0xFFFFFFFF},
        {VRM_SLOT_GRAPHICS_LOAD_LINE, 8},
        {VRM_SLOT_POWER_PHASE, 2},
        {VRM_SLOT_POWER_PHASE, 4},
        {VRM_SLOT_POWER_PHASE, 0x80000003},
    };
    // Built once for all cases, as a refusal must leave nothing behind: the options, the logs and
    // the registers have to stay as they were right through the loop.
    buildWithBytes(3, 2, 3);
    const auto before = device(kRegulator).registers();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " value " << c.value);
        ItemStatus status = setVrm(c.slot, c.value);
        EXPECT_EQ(status.status, STATUS_FAILURE);
        EXPECT_EQ(vrm(c.slot).CurrentOption(), c.slot == VRM_SLOT_POWER_PHASE ? 1u : 2u);
        EXPECT_EQ(portAccesses(), 0u);
        EXPECT_TRUE(host().transactions().empty());
    }
    EXPECT_EQ(device(kRegulator).registers(), before);
}

TEST_F(VrmItems, WithoutTheGlobalLockNothingIsAnsweredOrTouched)
{
    for (VrmSlot slot : {VRM_SLOT_CPU_LOAD_LINE, VRM_SLOT_POWER_PHASE, VRM_SLOT_GRAPHICS_LOAD_LINE}) {
        SCOPED_TRACE(slot);
        buildWithBytes(3, 2, 3);
        // The firmware side now holds the lock and does not give it up by itself, so the item's
        // attempt to take it has to fail.
        lockFirmware().acquire(sim::GlobalLockFirmware::kForever);
        const auto before = device(kRegulator).registers();

        ItemStatus get = getVrm(slot);
        EXPECT_EQ(get.status, STATUS_NOT_ANSWERED);
        EXPECT_EQ(get.value, vrm(slot).CurrentOption()) << "the value is put before the lock is tried";
        ItemStatus set = setVrm(slot, 0);
        EXPECT_EQ(set.status, STATUS_NOT_ANSWERED);
        // The current option changes only once the lock is held, so the refused set to 0 leaves
        // the option that came from the settings byte.
        EXPECT_EQ(vrm(slot).CurrentOption(), slot == VRM_SLOT_POWER_PHASE ? 1u : 2u);
        EXPECT_TRUE(host().transactions().empty());
        EXPECT_EQ(device(kRegulator).registers(), before);

        // With the lock free again, each operation gives it back when it is done.
        lockFirmware().release();
        EXPECT_EQ(getVrm(slot).status, STATUS_SUCCESS);
        EXPECT_EQ(setVrm(slot, 1).status, STATUS_SUCCESS);
        lockFirmware().acquire(1);
        // The firmware can hold the lock at once only if the get and the set above both released
        // it.
        EXPECT_EQ(lockFirmware().state(), sim::GlobalLockFirmware::State::Holding);
    }
}

TEST_F(VrmItems, WithoutIntegratedGraphicsTheGraphicsLoadLineIsInternal)
{
    // Replaces the whole default profile, so nothing of the default board carries over into this
    // boot.
    build([](sim::Json &profile) { useProfileFile(profile, "no-igd.json"); });
    ASSERT_EQ(IgdEnabled, 0);
    const std::vector<std::string> t = traces();
    EXPECT_NE(std::find(t.begin(), t.end(), "IGD_OR_OGD = 0 \r\n"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "register internal item 0E08002A\r\n"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "register item 0E080020\r\n"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "register item 0E080026\r\n"), t.end());
    // One entry fewer than on the board with integrated graphics below: an internal item is left
    // out of the hub's count.
    EXPECT_EQ(ZlhubCount(), 3u);
    // Built all the same, and usable by the plug-in.
    EXPECT_EQ(setVrm(VRM_SLOT_GRAPHICS_LOAD_LINE, 1).status, STATUS_SUCCESS);
    // 0xCC is the code of option 1, so the withheld item still drives its register.
    EXPECT_EQ(reg(kRegulator, 0x2E), 0xCC);

    // The same test boots the default board next, to show that the trace and the missing entry
    // depend on IgdEnabled and do not linger from the first build.
    build();
    ASSERT_EQ(IgdEnabled, 1);
    for (const std::string &trace : traces())
        EXPECT_EQ(trace.find("IGD_OR_OGD"), std::string::npos) << trace;
    EXPECT_EQ(ZlhubCount(), 4u);
}

} // namespace
} // namespace vrmtest
