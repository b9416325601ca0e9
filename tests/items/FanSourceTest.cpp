// The fan source items over the simulated Super I/O: the host temperatures
// fed into bank 0x0C, the per-fan source lists and the source registers they
// program inside the programming window, the fan speeds that follow, the
// refusals of data areas that cannot hold a list, the ACPI global lock each
// item takes, and a board without the chip.
#include <gtest/gtest.h>

#include "items/fan/fan_source.h"
#include "tests/items/FanItemsTestSupport.h"

namespace {

using namespace fantest;
using sim::SuperIo;

constexpr uint32_t END = 0xFFFFFFFF;
constexpr uint32_t CPU = 0x06030012, MB = 0x06030020, VRM = 0x06030021, GPU = 0x0406002C, DRAM = 0x0406002D;

// Source registers of a fan bank, and the host-temperature bank.
constexpr uint8_t R0 = 0x00, R1D = 0x1D, R1E = 0x1E, R1F = 0x1F, HOST = 0x0C;

bool windowClosed()
{
    return (config(0x07, 0x28) & 0x10) != 0;
}

// Writes to the monitor's data port since the log was cleared.
size_t monitorWrites()
{
    return portWritesTo(0x296);
}

class FanSources : public FanItems {
  public:
    // The fan banks' registers away from their power-on values, so that what
    // an item keeps and what it changes both show: bits 7-5 of the code
    // registers set, and each fan following several sources.
    void buildMarked(const Edit &edit = nullptr)
    {
        build(edit);
        for (uint8_t bank : {0x01, 0x02, 0x08, 0x09, 0x0A, 0x0B}) {
            setHwm(bank, R0, 0xE5);
            setHwm(bank, R1D, 0xE6);
            setHwm(bank, R1E, 0xE7);
            setHwm(bank, R1F, 0x01);
        }
        board().accessLog().clear();
    }

    ItemStatus sioFanSource(std::initializer_list<uint32_t> entries)
    {
        Area area = Area::entries(entries);
        return set(FAN_SLOT_SIO_FAN_SOURCE, 0, &area);
    }
    ItemStatus multiSource(std::initializer_list<uint32_t> entries)
    {
        Area area = Area::entries(entries);
        return set(FAN_SLOT_MULTI_SOURCE, 0, &area);
    }
    // The list the multi-source item answers for a fan, in a 64-byte area.
    std::vector<uint32_t> listOf(uint32_t fan, uint32_t *dataSize = nullptr)
    {
        Area area{std::vector<uint8_t>(64, 0xAA)};
        ItemStatus status = get(FAN_SLOT_MULTI_SOURCE, fan, &area);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        if (dataSize != nullptr)
            *dataSize = status.dataSize;
        std::vector<uint32_t> list;
        for (size_t i = 0; i < 16; i++) {
            list.push_back(area.entry(i));
            if (list.back() == END)
                break;
        }
        return list;
    }
};

// ---------------------------------------------------------------------------
// "SIO Fan Source"

// Each fan's temperature goes into its host-temperature register and the fan
// follows that register alone (code 0x0B, 0x1F in bank 0x0B), bits 7-5 kept.
TEST_F(FanSources, SioFanSourceFeedsEachFansHostTemperatureRegister)
{
    struct Case {
        uint32_t fan;
        uint8_t bank, hostRegister, code;
    } cases[] = {{1, 0x01, 0x2F, 0x0B},
                 {2, 0x08, 0x35, 0x0B},
                 {3, 0x09, 0x37, 0x0B},
                 {4, 0x0B, 0x3C, 0x1F},
                 {5, 0x0A, 0x39, 0x0B}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fan);
        buildMarked();
        ItemStatus status = sioFanSource({c.fan, 45, END});
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(hwm(HOST, c.hostRegister), 45);
        EXPECT_EQ(hwm(c.bank, R0), 0xE0 | c.code);
        EXPECT_EQ(hwm(c.bank, R1F), 0x00);
        EXPECT_EQ(hwm(c.bank, R1D), 0xE6); // the other sources stay
        EXPECT_TRUE(chip().violations().empty()) << chip().violations().front();
        EXPECT_TRUE(windowClosed());
        EXPECT_EQ(lockFirmware().field(), 0u);
        char trace[64];
        std::snprintf(trace, sizeof trace, "Fan %u Bank = 0x%X, Temperature = 45.\r\n", c.fan, c.bank);
        EXPECT_EQ(traces(), (std::vector<std::string>{"SW Call SetItem 0x04060022.\r\n", trace}));
    }
}

// The CPU header is skipped with a warning and the pairs after it still
// apply; a fan index without a bank stops the list where it stands.
TEST_F(FanSources, SioFanSourceSkipsTheCpuHeaderAndStopsAtAnUnknownBank)
{
    buildMarked();
    EXPECT_EQ(sioFanSource({0, 50, 2, 40, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(hwm(HOST, 0x35), 40);
    EXPECT_EQ(hwm(0x02, R0), 0xE5);
    EXPECT_EQ(hwm(0x02, R1F), 0x01);
    std::vector<std::string> t = traces();
    EXPECT_NE(std::find(t.begin(), t.end(), "Warning: Skip Fan 0 Bank = 0x2 (CPU Fan).\r\n"), t.end());

    buildMarked();
    EXPECT_EQ(sioFanSource({1, 45, 7, 30, 2, 40, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(hwm(HOST, 0x2F), 45); // before the unknown fan: applied
    EXPECT_EQ(hwm(0x01, R0), 0xEB);
    EXPECT_EQ(hwm(HOST, 0x35), 0); // after it: not
    EXPECT_EQ(hwm(0x08, R0), 0xE5);
    t = traces();
    EXPECT_EQ(t.back(), "Error: Wrong Fan 7 Bank = 0xFF.\r\n");
    EXPECT_TRUE(windowClosed());
    EXPECT_EQ(lockFirmware().field(), 0u);
    EXPECT_TRUE(chip().violations().empty());
}

// An odd number of entries is refused with its count, without touching the
// chip; the list's length is what dataSize holds when no -1 ends it first.
TEST_F(FanSources, SioFanSourceRefusesAnOddListWithoutAccess)
{
    buildMarked();
    EXPECT_EQ(sioFanSource({1, 45, 3}).status, STATUS_SUCCESS);
    EXPECT_EQ(traces(), (std::vector<std::string>{"SW Call SetItem 0x04060022.\r\n",
                                                  "Error: Wrong input buffer size = 3.\r\n"}));
    EXPECT_EQ(portWritesTo(0x2E), 0u);
    EXPECT_EQ(monitorWrites(), 0u);

    Area area = Area::entries({1, 45, 2, 40});
    ItemStatus status = request(0, &area);
    status.dataSize = 12; // the fourth entry lies past the list
    item(FAN_SLOT_SIO_FAN_SOURCE).SetItem(&status);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(monitorWrites(), 0u);
    EXPECT_EQ(get(FAN_SLOT_SIO_FAN_SOURCE).status, STATUS_NOT_SUPPORTED);
}

// A chassis fan with a curve follows the temperature the host feeds it.
TEST_F(FanSources, FanFollowsTheTemperatureFedToIt)
{
    build();
    // Chassis Fan 1: 500 RPM at 30 °C to 1400 RPM at 70 °C, on the board's 31 °C.
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 522u);
    sioFanSource({1, 50, END});
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 950u);
    sioFanSource({1, 75, END});
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis1), 1400u);
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis2), 522u); // the other fan still follows the board
}

// ---------------------------------------------------------------------------
// "VEXFAN Multi Source Switch"

// Two or three sources program the three code registers (the third a filler
// when there are two) and turn on multi-source; one source programs the
// first register and turns it off. Bank 0x0B has codes of its own.
TEST_F(FanSources, MultiSourceProgramsTheFansSourceRegisters)
{
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> entries;
        uint8_t bank;
        uint8_t r0, r1d, r1e, r1f;
    } cases[] = {
        {"two sources", {2, CPU, GPU, END}, 0x08, 0xFC, 0xEB, 0xFF, 0x01},
        {"two in bank 0x0B", {4, CPU, GPU, END}, 0x0B, 0xFC, 0xFF, 0xEA, 0x01},
        {"three sources", {3, CPU, MB, VRM, END}, 0x09, 0xFC, 0xE1, 0xE3, 0x01},
        {"three with DRAM in bank 0x0B", {4, MB, VRM, DRAM, END}, 0x0B, 0xE1, 0xE3, 0xFF, 0x01},
        {"unknown sources get the filler",
         {1, 0x12345678, MB, 0x0600FFFF, END},
         0x01,
         0xFF,
         0xE1,
         0xFF,
         0x01},
        {"one source", {1, MB, END}, 0x01, 0xE1, 0xE6, 0xE7, 0x00},
        {"four sources: the first alone", {5, VRM, CPU, MB, GPU, END}, 0x0A, 0xE3, 0xE6, 0xE7, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        buildMarked();
        EXPECT_EQ(multiSource(c.entries).status, STATUS_SUCCESS);
        EXPECT_EQ(hwm(c.bank, R0), c.r0);
        EXPECT_EQ(hwm(c.bank, R1D), c.r1d);
        EXPECT_EQ(hwm(c.bank, R1E), c.r1e);
        EXPECT_EQ(hwm(c.bank, R1F), c.r1f);
        EXPECT_TRUE(chip().violations().empty());
        EXPECT_TRUE(windowClosed());
        EXPECT_EQ(lockFirmware().field(), 0u);
    }
}

// A single source the monitor has no code for writes no code: the fan keeps
// what it followed. The list is still kept.
TEST_F(FanSources, UnknownSingleSourceLeavesTheRegisters)
{
    buildMarked();
    EXPECT_EQ(multiSource({1, 0x12345678, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(hwm(0x01, R0), 0xE5);
    EXPECT_EQ(hwm(0x01, R1F), 0x01);
    EXPECT_EQ(monitorWrites(), 0u);
    EXPECT_TRUE(windowClosed());
    EXPECT_EQ(listOf(1), (std::vector<uint32_t>{0x12345678, END}));
}

// The CPU header's list is never set; a fan index without a header keeps its
// list but reaches no register; fewer than two entries change nothing.
TEST_F(FanSources, MultiSourceLeavesTheCpuHeaderAndFansWithoutAHeader)
{
    buildMarked();
    EXPECT_EQ(multiSource({0, CPU, GPU, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(listOf(0), (std::vector<uint32_t>{END}));
    EXPECT_EQ(hwm(0x02, R0), 0xE5);
    EXPECT_EQ(monitorWrites(), 0u);

    EXPECT_EQ(multiSource({9, CPU, MB, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(listOf(9), (std::vector<uint32_t>{CPU, MB, END}));
    EXPECT_EQ(monitorWrites(), 0u);
    EXPECT_TRUE(windowClosed());

    EXPECT_EQ(multiSource({16, CPU, MB, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(multiSource({3, END}).status, STATUS_SUCCESS);
    EXPECT_EQ(listOf(3), (std::vector<uint32_t>{END}));
    EXPECT_EQ(monitorWrites(), 0u);
}

// What a get answers: the list and its terminator, dataSize four bytes a
// source; a fan index past the slots answers an empty list of size 4.
TEST_F(FanSources, MultiSourceGetAnswersTheList)
{
    build();
    uint32_t size = 99;
    EXPECT_EQ(listOf(2, &size), (std::vector<uint32_t>{END}));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(listOf(16, &size), (std::vector<uint32_t>{END}));
    EXPECT_EQ(size, 4u);

    multiSource({2, CPU, GPU, END});
    clearTraces();
    EXPECT_EQ(listOf(2, &size), (std::vector<uint32_t>{CPU, GPU, END}));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(traces(), (std::vector<std::string>{"Group04 MultiSource Switch - GetItem 0x40D002B.\r\n",
                                                  "GetSourceCnt  = 00000002:\t", "GetSource = 06030012:\t",
                                                  "GetSource = 0406002C:\t", "bSourceCnt = 00000002.\r\n"}));
}

TEST_F(FanSources, MultiSourceSetTracesTheListAndTheSelection)
{
    build();
    multiSource({2, CPU, GPU, END});
    EXPECT_EQ(traces(), (std::vector<std::string>{
                            "Group04 MultiSource Switch - SetItem 0x40D002B.\r\n",
                            "bSourceCnt = 00000003.\r\n",
                            "bSourceCnt = 00000002:\r\n",
                            "SetSourceCnt = 00000002:\t",
                            "SetSource = 06030012:\t",
                            "SetSource = 0406002C:\t",
                            "VexfanMultiSourceSelection, FanId = 2, Source = FFFFFFFF \r\n",
                        }));
}

// A fan pointed at the CPU, or at several sources, runs by the hottest.
TEST_F(FanSources, FanFollowsTheSourcesItIsPointedAt)
{
    build();
    // Chassis Fan 2 on the CPU's 38 °C: 500 + 900 × 8 / 40.
    multiSource({2, CPU, END});
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis2), 680u);
    // The board (31 °C) and a graphics card fed in at 60 °C: the card is hotter.
    sioFanSource({2, 60, END});
    multiSource({2, MB, GPU, END});
    EXPECT_EQ(chip().fanRpm(SuperIo::Fan::Chassis2), 1175u);
}

// Slots: a count of 16 or more is ignored, a source stored only below the
// count; reads past the count answer -1.
TEST_F(FanSources, SourceSlotKeepsWithinItsCount)
{
    build();
    C_FAN_SOURCE_SLOT &slot = *FanSourceSlot(7);
    EXPECT_EQ(item(FAN_SLOT_SOURCE_0).Id(), 0x04070080u);
    EXPECT_EQ(slot.Id(), 0x04070087u);
    slot.SetSourceCnt(2);
    slot.SetSource(0, CPU);
    slot.SetSource(2, MB); // past the count
    slot.SetSourceCnt(16); // ignored
    EXPECT_EQ(slot.GetSourceCnt(), 2);
    EXPECT_EQ(slot.GetSource(0), CPU);
    EXPECT_EQ(slot.GetSource(1), END);
    EXPECT_EQ(slot.GetSource(2), END);
    EXPECT_EQ(slot.GetSource(16), END);
    EXPECT_EQ(traces(), (std::vector<std::string>{"SetSourceCnt = 00000002:\t", "SetSource = 06030012:\t",
                                                  "SetSource = FFFFFFFF:\t", "SetSourceCnt = 00000002:\t",
                                                  "GetSourceCnt  = 00000002:\t", "GetSource = 06030012:\t",
                                                  "GetSource = FFFFFFFF:\t", "GetSource = FFFFFFFF:\t",
                                                  "GetSource = FFFFFFFF:\t"}));
    ItemStatus status = get(FAN_SLOT_SOURCE_15);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(set(FAN_SLOT_SOURCE_15).status, STATUS_SUCCESS);
}

// The list must fit a host's area that says its size, and the terminator is
// written only where that area has room for it; an area too small for the
// list, or no area at all, is answered 64 with nothing written. Nothing is
// ever written past the size given.
TEST_F(FanSources, MultiSourceGetWritesNoFurtherThanTheAreaGiven)
{
    build();
    multiSource({2, CPU, GPU, END});
    struct Case {
        const char *name;
        uint32_t fan, dataSize;
        bool area;
        int32_t status;
        size_t written; // entries of the answer, the terminator included
    } cases[] = {
        {"room for two and the terminator", 2, 12, true, STATUS_SUCCESS, 3},
        {"room for the two alone", 2, 8, true, STATUS_SUCCESS, 2},
        {"room for the two and part of the terminator", 2, 11, true, STATUS_SUCCESS, 2},
        {"room for one", 2, 4, true, STATUS_DATA_TOO_SMALL, 0},
        {"no size given: trusted", 2, 0, true, STATUS_SUCCESS, 3},
        {"no area", 2, 64, false, STATUS_DATA_TOO_SMALL, 0},
        {"past the slots, room for the terminator", 16, 4, true, STATUS_SUCCESS, 1},
        {"past the slots, three bytes", 16, 3, true, STATUS_DATA_TOO_SMALL, 0},
    };
    const uint32_t answer[] = {CPU, GPU, END};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Area area{std::vector<uint8_t>(64, 0xAA)};
        ItemStatus status = request(c.fan, &area);
        status.dataSize = c.dataSize;
        if (!c.area)
            status.data = nullptr;
        item(FAN_SLOT_MULTI_SOURCE).GetItem(&status);
        EXPECT_EQ(status.status, c.status);
        if (c.status == STATUS_DATA_TOO_SMALL)
            EXPECT_EQ(status.dataSize, c.dataSize);
        else
            EXPECT_EQ(status.dataSize, c.fan == 2 ? 8u : 4u);
        for (size_t i = 0; i < c.written; i++)
            EXPECT_EQ(area.entry(i), c.fan == 2 ? answer[i] : END) << i;
        EXPECT_EQ(std::vector<uint8_t>(area.bytes.begin() + 4 * c.written, area.bytes.end()),
                  std::vector<uint8_t>(64 - 4 * c.written, 0xAA));
    }
}

// A host that reads with the record the last get answered passes back
// dataSize 4n for n sources: each read answers the list again.
TEST_F(FanSources, MultiSourceGetTakesBackTheSizeItAnswered)
{
    build();
    for (std::initializer_list<uint32_t> entries :
         {std::initializer_list<uint32_t>{1, MB, END}, {2, CPU, GPU, END}, {3, CPU, MB, VRM, END}}) {
        multiSource(entries);
        const uint32_t fan = *entries.begin();
        const std::vector<uint32_t> sources(entries.begin() + 1, entries.end() - 1);
        SCOPED_TRACE(testing::Message() << "fan " << fan << ", " << sources.size() << " sources");
        Area area{std::vector<uint8_t>(64, 0xAA)};
        ItemStatus status = request(fan, &area);
        for (int read = 0; read < 3; read++) {
            status.status = STATUS_NOT_ANSWERED;
            item(FAN_SLOT_MULTI_SOURCE).GetItem(&status);
            ASSERT_EQ(status.status, STATUS_SUCCESS) << "read " << read;
            ASSERT_EQ(status.dataSize, 4 * sources.size());
            for (size_t i = 0; i < sources.size(); i++)
                EXPECT_EQ(area.entry(i), sources[i]);
        }
    }
}

// No area is refused when the host says it holds entries; with dataSize 0
// it is an empty list, which asks for nothing and is answered 1.
TEST_F(FanSources, SetsWithoutAnAreaTakeOnlyAnEmptyList)
{
    for (FanSlot slot : {FAN_SLOT_SIO_FAN_SOURCE, FAN_SLOT_MULTI_SOURCE}) {
        for (uint32_t dataSize : {12u, 4u, 0u}) {
            SCOPED_TRACE(testing::Message() << slot << " dataSize " << dataSize);
            buildMarked();
            ItemStatus status = request(0);
            status.dataSize = dataSize;
            item(slot).SetItem(&status);
            EXPECT_EQ(status.status, dataSize == 0 ? STATUS_SUCCESS : STATUS_DATA_TOO_SMALL);
            EXPECT_EQ(monitorWrites(), 0u);
            EXPECT_TRUE(windowClosed());
            EXPECT_EQ(lockFirmware().field(), 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// "GPU Temperature" and "DRAM Temperature"

TEST_F(FanSources, HostTemperatureAnswersWhatTheHostWrote)
{
    build();
    for (FanSlot slot : {FAN_SLOT_GPU_TEMPERATURE, FAN_SLOT_DRAM_TEMPERATURE}) {
        EXPECT_EQ(get(slot).status, STATUS_FAILURE) << "not written yet";
        EXPECT_EQ(set(slot, 55).status, STATUS_SUCCESS);
        ItemStatus status = get(slot);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, 55u);
    }
    EXPECT_EQ(monitorWrites(), 0u); // nothing reaches the hardware
}

// ---------------------------------------------------------------------------
// The ACPI global lock

// Each item takes the lock with its number of tries: held by the firmware for
// N ms, N + 2 tries get it just in time (the attempt at N ms learns of the
// release, the next takes it) and N + 1 fall short. Without the lock an item
// gives no answer, except the multi-source switch, which answers failure with
// its list kept and the registers untouched.
TEST_F(FanSources, EachItemTakesTheGlobalLockWithItsTries)
{
    struct Case {
        const char *name;
        uint32_t tries;
        std::function<ItemStatus(FanSources &)> call;
        int32_t withoutLock;
        // What the call reached, with and without the lock.
        std::function<void(FanSources &, bool locked)> check;
    };
    const Case cases[] = {
        {"SIO Fan Source", 3000,
         [](FanSources &t) {
             return t.sioFanSource({1, 45, END});
         },
         STATUS_NOT_ANSWERED,
         [](FanSources &, bool locked) {
             EXPECT_EQ(hwm(HOST, 0x2F), locked ? 45 : 0);
             EXPECT_EQ(portWritesTo(0x2E), locked ? 10u : 0u); // the window opened and closed
         }},
        {"VEXFAN Multi Source Switch", 1000,
         [](FanSources &t) {
             return t.multiSource({1, MB, END});
         },
         STATUS_FAILURE,
         [](FanSources &t, bool locked) {
             EXPECT_EQ(hwm(0x01, R0), locked ? 0xE1 : 0xE5);
             EXPECT_EQ(t.listOf(1), (std::vector<uint32_t>{MB, END})); // kept either way
         }},
        {"SYS Fan Low Speed Control Switch", 3000,
         [](FanSources &) {
             Area area{{1, 0}};
             return set(FAN_SLOT_SYS_LOW_SPEED, 0, &area);
         },
         STATUS_NOT_ANSWERED,
         [](FanSources &, bool locked) { EXPECT_EQ(config(0x0D, 0xE1) & 0x01, locked ? 0x01 : 0x00); }},
        {"SYS fan PWM-DC", 3000, [](FanSources &) { return get(FAN_SLOT_SYS_FAN_MODE); }, STATUS_NOT_ANSWERED,
         [](FanSources &t, bool locked) {
             std::vector<std::string> traces = t.traces();
             bool read = std::find_if(traces.begin(), traces.end(), [](const std::string &s) {
                             return s.starts_with("Group04 GetFanModeFromNVRAM");
                         }) != traces.end();
             EXPECT_EQ(read, locked);
         }},
        {"GPU Temperature", 3000, [](FanSources &) { return set(FAN_SLOT_GPU_TEMPERATURE, 70); },
         STATUS_NOT_ANSWERED,
         [](FanSources &, bool) { EXPECT_EQ(get(FAN_SLOT_GPU_TEMPERATURE).value, 70u); }}, // stored anyway
    };
    for (const Case &c : cases) {
        for (bool inTime : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (inTime ? " in time" : " too late"));
            buildMarked();
            clearTraces();
            lockFirmware().acquire(c.tries - (inTime ? 2 : 1));
            ItemStatus status = c.call(*this);
            EXPECT_EQ(status.status, inTime ? STATUS_SUCCESS : c.withoutLock);
            c.check(*this, inTime);
            EXPECT_EQ(lockFirmware().field(), 0u); // nobody holds it afterwards
            EXPECT_TRUE(lockFirmware().violations().empty());
        }
    }
}

// Without the lock (the firmware keeps it) a fan with a header keeps the
// list but not the programming, and the set says so; the CPU header's
// request and a fan index without a header ask for no register and answer 1.
TEST_F(FanSources, MultiSourceWithoutTheLockFailsOnlyWhereRegistersWereAskedFor)
{
    struct Case {
        std::initializer_list<uint32_t> entries;
        int32_t status;
        std::vector<uint32_t> list;
    } cases[] = {
        {{2, CPU, GPU, END}, STATUS_FAILURE, {CPU, GPU, END}},
        {{4, MB, END}, STATUS_FAILURE, {MB, END}},
        {{9, CPU, MB, END}, STATUS_SUCCESS, {CPU, MB, END}},
        {{0, CPU, GPU, END}, STATUS_SUCCESS, {END}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fan " << *c.entries.begin());
        buildMarked();
        lockFirmware().acquire(sim::GlobalLockFirmware::kForever);
        EXPECT_EQ(multiSource(c.entries).status, c.status);
        EXPECT_EQ(monitorWrites(), 0u);
        EXPECT_EQ(hwm(0x08, R0), 0xE5);
        EXPECT_EQ(listOf(*c.entries.begin()), c.list);
        lockFirmware().release();
    }
}

// On the board where every access fails no set of the group that has
// registers to write writes them, and each says so through its entry; a list
// for a fan index without a header lives in the plug-in alone and is kept.
// (The fan control items answer as the stored-setting class they are, whose
// failed write is its own.)
TEST(FanItemsOnTheFailingBoard, EverySetThatWritesNothingAnswersFailure)
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/all-failing.json");
    ZlhubClear();
    RunChain(kFanChain);
    struct Case {
        const char *name;
        FanSlot slot;
        std::vector<uint8_t> data;
        int32_t status;
    };
    std::vector<Case> cases = {
        {"SIO Fan Source", FAN_SLOT_SIO_FAN_SOURCE, Area::entries({1, 45, END}).bytes, STATUS_FAILURE},
        {"multi-source, fan 9", FAN_SLOT_MULTI_SOURCE, Area::entries({9, CPU, END}).bytes, STATUS_SUCCESS},
        {"low-speed switch on", FAN_SLOT_SYS_LOW_SPEED, {1, 0}, STATUS_FAILURE},
        {"low-speed switch off, PWM", FAN_SLOT_CPU_LOW_SPEED, {0, 1}, STATUS_FAILURE},
    };
    for (uint32_t fan = 1; fan < 6; fan++)
        cases.push_back({"multi-source", FAN_SLOT_MULTI_SOURCE, Area::entries({fan, CPU, GPU, END}).bytes,
                         STATUS_FAILURE});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemStatus status = request(0);
        status.operation = OPERATION_STORE | OPERATION_APPLY;
        status.dataSize = uint32_t(c.data.size());
        status.data = c.data.data();
        EXPECT_EQ(EnterSetItem(&item(c.slot), &status), &status);
        EXPECT_EQ(status.status, c.status) << "entries from " << (c.data.empty() ? 0 : int(c.data[0]));
    }
}

// ---------------------------------------------------------------------------
// A board without the Super I/O

// Every item of the group answers each call through its entry points, with
// a data area holding a list, and none of them waits longer than its lock.
TEST_F(FanItems, BoardWithoutTheSuperIoAnswersEveryCall)
{
    build([](sim::Json &p) { p["superIo"] = {{"present", false}}; });
    ASSERT_EQ(board().find<SuperIo>(SuperIo::kComponentName), nullptr);
    ASSERT_EQ(ZlhubCount(), 22u);
    for (uint32_t i = 0; i < ZlhubCount(); i++) {
        DescribeEntry describe;
        ItemEntry getEntry, setEntry;
        ASSERT_EQ(ZlhubEntryAt(i, &describe, &getEntry, &setEntry), 1);
        ItemDescriptor d{};
        describe(&d);
        SCOPED_TRACE(testing::Message() << std::hex << d.id);
        for (ItemEntry entry : {getEntry, setEntry}) {
            Area area = Area::entries({1, 45, 2, 40, END});
            ItemStatus status = request(1, &area);
            EXPECT_EQ(entry(&status), &status);
            EXPECT_NE(status.status, STATUS_NOT_ANSWERED);
        }
    }
}

} // namespace
