// The performance profile and power management groups over the simulated
// board: the ratio mode and overclocking mode bytes of the overclocking
// settings, the in-memory system performance byte, the turbo profile
// selector, the sixteen power-saving and link power bytes of the setup
// variables and the power-saving summary over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "RegisteredItems.h"
#include "items/power/power_chain.h"
#include "items/power/power_items.h"
#include "items/power/profile_chain.h"
#include "sim/core/Board.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

// Named, since the group's tests are built in one unit with the others.
namespace powertest {

// Boots a simulated board, builds the profile and power items on it, then sends them get and set
// requests as a host would. The results are checked three ways: the status record the item fills
// in, the bytes left in the board's variables, and the mailbox requests and trace lines it caused.
// Each build registers the items anew and clears the request log last, so a test counts just its
// own traffic. Bytes a test wants the items to find at construction must be planted through the
// build's callback, before the chains run. One table of sixteen fields drives the registration,
// read, store and summary tests.
const sim::Guid kSetupGuid = *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
const sim::Guid kOcmrGuid = *sim::Guid::parse("A3A3B874-7636-4182-BA1E-F52C584494E3");
const sim::Guid kCpuSetupGuid = *sim::Guid::parse("B08F97FF-E6E8-4193-A997-5E9E9B0ADB32");
const sim::Guid kPchSetupGuid = *sim::Guid::parse("4570B7F1-ADE8-4943-8DC3-406472842384");
const sim::Guid kSaSetupGuid = *sim::Guid::parse("72C5E28C-7783-43A1-8767-FAD73FCCAFA4");
const char *const kOcmr = "VARSTORE_OCMR_SETTINGS_NAME";

// The component is looked up on the current board at each call. Several tests boot more than one
// board, so a reference kept from before a build should not be used after it.
sim::VariableStore &store()
{
    return sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
}
sim::VariableMailbox &variableMailbox()
{
    return sim::board().component<sim::VariableMailbox>(sim::VariableMailbox::kComponentName);
}

// A byte of a board variable; nullopt when the variable is absent.
std::optional<uint64_t> byteOf(const char *name, const sim::Guid &guid, uint32_t offset)
{
    const sim::UefiVariable *v = store().find(name, guid);
    // An empty optional compares unequal to any number, so a missing variable makes an EXPECT_EQ
    // against a byte value fail instead of passing as 0.
    if (v == nullptr)
        return std::nullopt;
    return v->readField(offset, 1);
}

// Writes straight into the stored variable without a request through an item, which lets tests
// plant bytes or change them behind an item's back. A failed ASSERT leaves this helper but not the
// calling test, which carries on with the byte unset.
void setByte(const char *name, const sim::Guid &guid, uint32_t offset, uint8_t value)
{
    sim::UefiVariable *v = store().find(name, guid);
    ASSERT_NE(v, nullptr) << name;
    ASSERT_TRUE(v->writeField(offset, 1, value));
}

// Counts the requests logged since the last clearRequests whose outcome was Written, so reads and
// requests that stored nothing are left out. The log grows over a test, so a check for one step
// needs the count from before it.
size_t variableWrites()
{
    const auto &requests = variableMailbox().requests();
    return std::count_if(requests.begin(), requests.end(), [](const sim::VariableMailbox::Request &r) {
        return r.outcome == sim::VariableMailbox::Outcome::Written;
    });
}

// The record starts as not answered, so an item that leaves the status alone cannot pass for a
// success. Gets usually pass 0x77 as the value, which shows up if the item does not overwrite it.
// The record is returned after a set too, since some items change the caller's value.
ItemStatus call(C_ITEM *item, bool set, uint32_t value, uint32_t operation = OPERATION_STORE)
{
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
    if (set)
        item->SetItem(&status);
    else
        item->GetItem(&status);
    return status;
}

sim::Json profileFile(const char *name)
{
    std::ifstream in(std::string(ZL_SIM_PROFILE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return sim::Json::parse(text.str());
}

// Each of the sixteen power-saving and link power items: its slot, id, where
// its byte lives, and the values the summary's "on" and "off" sets give it.
struct PowerField {
    PowerSlot slot;
    ItemId id;
    const char *name;
    const char *variable;
    const sim::Guid *guid;
    uint32_t offset;
    uint8_t on, off;
};
// The order of the rows matters: the registration test appends these ids in turn and compares the
// whole list. The ids do not follow from the row number, as 0x0B070069 is followed by 0x0B070070.
// In some rows both sets hold the same value, such as 1 and 1 for SpeedStep or 0 and 0 for the hot
// plug bytes, and "off" is not always 0: the C-state rows use 0xFF and ASPM uses 4.
const PowerField kFields[] = {
    {POWER_SLOT_SPEEDSTEP, 0x0B070060, "Intel(R) SpeedStep(tm)", "CpuSetup", &kCpuSetupGuid, 10, 1, 1},
    {POWER_SLOT_C_STATES, 0x0B070061, "CPU C states", "CpuSetup", &kCpuSetupGuid, 21, 1, 0xFF},
    {POWER_SLOT_PACKAGE_C_STATE_LIMIT, 0x0B070062, "Package C State Limit", "CpuSetup", &kCpuSetupGuid, 76, 6,
     0xFF},
    {POWER_SLOT_PCIE_NATIVE_POWER_MANAGEMENT, 0x0B070063, "PCI Express Native Power Management", "Setup",
     &kSetupGuid, 83, 1, 1},
    {POWER_SLOT_NATIVE_ASPM, 0x0B070064, "Native ASPM", "Setup", &kSetupGuid, 84, 1, 0},
    {POWER_SLOT_DMI_LINK_ASPM_CONTROL, 0x0B070065, "DMI Link ASPM Control", "PchSetup", &kPchSetupGuid, 1304,
     2, 0},
    {POWER_SLOT_ASPM, 0x0B070066, "ASPM", "PchSetup", &kPchSetupGuid, 284, 2, 4},
    {POWER_SLOT_DMI_ASPM, 0x0B070067, "DMI ASPM", "SaSetup", &kSaSetupGuid, 174, 2, 0},
    {POWER_SLOT_DMI_GEN3_ASPM, 0x0B070068, "DMI Gen3 ASPM", "SaSetup", &kSaSetupGuid, 173, 2, 0},
    {POWER_SLOT_PEG_ASPM, 0x0B070069, "PEG - ASPM", "SaSetup", &kSaSetupGuid, 891, 3, 0},
    {POWER_SLOT_HOT_PLUG_1, 0x0B070070, "Hot Plug 1", "PchSetup", &kPchSetupGuid, 83, 0, 0},
    {POWER_SLOT_HOT_PLUG_2, 0x0B070071, "Hot Plug 2", "PchSetup", &kPchSetupGuid, 84, 0, 0},
    {POWER_SLOT_HOT_PLUG_3, 0x0B070072, "Hot Plug 3", "PchSetup", &kPchSetupGuid, 85, 0, 0},
    {POWER_SLOT_HOT_PLUG_4, 0x0B070073, "Hot Plug 4", "PchSetup", &kPchSetupGuid, 86, 0, 0},
    {POWER_SLOT_HOT_PLUG_5, 0x0B070074, "Hot Plug 5", "PchSetup", &kPchSetupGuid, 87, 0, 0},
    {POWER_SLOT_HOT_PLUG_6, 0x0B070075, "Hot Plug 6", "PchSetup", &kPchSetupGuid, 88, 0, 0},
};

// Boots a board (the default as edited, or a given profile), runs the two
// chains over it and keeps what the host received.
class PowerItems : public testing::Test {
  protected:
    // The edit changes the profile the board is booted from, while onBoard works on the booted
    // board's variables. Both come before the chains, so the items are constructed over the
    // changed bytes.
    void build(const itemtest::Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        runChains();
    }
    void buildFrom(const sim::Json &profile)
    {
        sim::boot(profile, "test profile");
        runChains();
    }
    // The default board without the named variables.
    void buildWithout(std::initializer_list<const char *> absent)
    {
        build([&](sim::Json &profile) {
            sim::Json &vars = profile["uefiVariables"];
            // erase returns the iterator to the element after the removed one, so the loop steps
            // forward only past entries it keeps. Stepping after an erase as well would skip the
            // second of two neighbouring names. Entries are matched by name alone, whatever their
            // GUID.
            for (auto it = vars.begin(); it != vars.end();)
                it = std::find(absent.begin(), absent.end(), (*it)["name"].get<std::string>()) != absent.end()
                         ? vars.erase(it)
                         : it + 1;
        });
    }

    std::vector<ItemId> registeredIds() const { return itemtest::registeredIds(); }
    std::vector<std::string> traces() const
    {
        std::vector<std::string> out;
        for (uint32_t i = firstTrace; i < ZlsimTraceCount(); i++)
            out.emplace_back(ZlsimTraceAt(i));
        return out;
    }
    // Moves the starting mark and deletes nothing. A test calls it just before the request it
    // studies, so that traces() can be compared with the complete list of lines that request
    // produced.
    void forgetTraces() { firstTrace = ZlsimTraceCount(); }

    uint32_t firstTrace = 0;

  private:
    // The hub is cleared first so that ids registered for an earlier board in the same test do not
    // remain in the list. The trace mark is set before the chains, which keeps their construction
    // and registration lines visible to tests. The profile chain goes before the power chain, the
    // order the registration test expects. Clearing the requests comes last, so anything the
    // constructors asked of the mailbox is not counted.
    void runChains()
    {
        ZlhubClear();
        firstTrace = ZlsimTraceCount();
        RunChain(kProfileChain);
        RunChain(kPowerChain);
        variableMailbox().clearRequests();
    }
};

// ---------------------------------------------------------------------------
// Performance profile group

TEST_F(PowerItems, CustomRatioIsRegisteredOnlyWhereTurboRatioLimitsAreProgrammable)
{
    struct Case {
        const char *board;
        bool registered;
    } cases[] = {{"default.json", true}, {"locked.json", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board);
        buildFrom(profileFile(c.board));
        std::vector<ItemId> ids = registeredIds();
        // The list is compared whole and in order, so an additional, missing or moved item fails
        // the test. Where the ratio item is registered it comes second, between 0x090600A0 and
        // 0x09080000.
        std::vector<ItemId> expected = {0x090600A0, 0x09080000, 0x0B0600A0, 0x0B060001};
        if (c.registered)
            expected.insert(expected.begin() + 1, CUSTOM_RATIO_ITEM);
        for (const PowerField &f : kFields)
            expected.push_back(f.id);
        expected.push_back(POWER_SAVE_C_STATE_ITEM);
        // The package power items close the chain.
        for (ItemId ppt : {0x0B060080u, 0x0B060081u, 0x0B060082u, 0x0B060083u})
            expected.push_back(ppt);
        EXPECT_EQ(ids, expected);

        std::vector<std::string> t = traces();
        EXPECT_EQ(std::count(t.begin(), t.end(), "register internal item 09060001\r\n"),
                  c.registered ? 0 : 1);

        // Built either way, and it always reads the per-group mode.
        C_ITEM *item = g_profileSlots[PROFILE_SLOT_CUSTOM_RATIO];
        ASSERT_NE(item, nullptr);
        ItemDescriptor d{};
        item->Describe(&d);
        EXPECT_EQ(d.flags, ITEM_FLAG_FIXED | (c.registered ? 0 : ITEM_INTERNAL));
        EXPECT_EQ(d.count, 4);
        for (uint8_t stored : {0, 3}) {
            setByte(kOcmr, kOcmrGuid, 54, stored);
            ItemStatus status = call(item, false, 0x77);
            EXPECT_EQ(status.status, STATUS_SUCCESS);
            EXPECT_EQ(status.value, 2u);
        }
    }
}

TEST_F(PowerItems, CustomRatioStoresByteFiftyFourButNeverTheKeepValue)
{
    build(nullptr, [] { setByte(kOcmr, kOcmrGuid, 54, 3); });
    C_ITEM *item = g_profileSlots[PROFILE_SLOT_CUSTOM_RATIO];
    // The cases share one board and run in order, so each "after" value is the next case's
    // starting point: the byte stays 3 until 2 is stored, stays 2 through the 0xFF request and
    // ends at 0. A success does not imply a write, as 0xFF and a bare apply both succeed with
    // none. 0x1FF must fail although its low byte is 0xFF, so the keep value has to match in full.
    struct Case {
        uint32_t value, operation;
        int32_t status;
        uint8_t after;
        size_t writes;
    } cases[] = {
        {0xFF, OPERATION_STORE, STATUS_SUCCESS, 3, 0},
        {1, OPERATION_APPLY, STATUS_SUCCESS, 3, 0},
        {4, OPERATION_STORE, STATUS_FAILURE, 3, 0},
        {0x1FF, OPERATION_STORE, STATUS_FAILURE, 3, 0},
        {2, OPERATION_STORE, STATUS_SUCCESS, 2, 1},
        {0xFF, OPERATION_STORE | OPERATION_APPLY, STATUS_SUCCESS, 2, 0},
        {0, OPERATION_STORE, STATUS_SUCCESS, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "value " << c.value << " operation " << c.operation);
        // The request log is not cleared between cases, so each one is measured from the count
        // just before its set.
        size_t writes = variableWrites();
        EXPECT_EQ(call(item, true, c.value, c.operation).status, c.status);
        EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 54), c.after);
        EXPECT_EQ(variableWrites(), writes + c.writes);
        EXPECT_EQ(call(item, false, 0).value, 2u);
    }
}

TEST_F(PowerItems, NexoOverclockingReadsAndStoresTheModeAndAnswersOneForTheDefault)
{
    build();
    C_ITEM *item = g_profileSlots[PROFILE_SLOT_OC_MODE];
    ItemDescriptor d{};
    item->Describe(&d);
    EXPECT_STREQ(d.name, "Nexo Overclocking");
    ASSERT_EQ(d.count, 6);
    ASSERT_NE(d.optionLabels, nullptr);
    // The empty places, 2 and 4, are modes without a label, and the same two numbers are among the
    // values the set must refuse below. The comparison turns a null label into "(none)", because a
    // std::string cannot be built from a null pointer.
    const char *labels[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(d.optionLabels[i] ? std::string(d.optionLabels[i]) : "(none)",
                  labels[i] ? std::string(labels[i]) : "(none)");

    // The default board holds mode 0, the descriptor's default: 1, not 33.
    ItemStatus status = call(item, false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 0u);

    EXPECT_EQ(call(item, true, 5).status, STATUS_SUCCESS);
    EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 0), 5u);
    EXPECT_EQ(call(item, true, 0).status, STATUS_SUCCESS);
    EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 0), 0u);
    EXPECT_EQ(call(item, false, 0x77).status, STATUS_SUCCESS);

    // Modes without a label of their own, or past the labels, never reach the
    // firmware.
    for (uint32_t bad : {2u, 4u, 6u, 0x100u, 0xFFFFFFFFu}) {
        // 0x100 is the telling case: its low byte is 0, a valid mode, so an item that cut the
        // value to a byte before checking it would accept it.
        EXPECT_EQ(call(item, true, bad).status, STATUS_FAILURE) << bad;
        EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 0), 0u);
        EXPECT_EQ(call(item, false, 0x77).value, 0u);
    }
    // The two writes are the stores of 5 and of 0. None of the refused values and none of the gets
    // added another.
    EXPECT_EQ(variableWrites(), 2u);
}

// The test above starts from mode 0, which an item that never looked at the byte could also
// answer. A 3 planted before the chains run shows that the value comes from the board.
TEST_F(PowerItems, NexoOverclockingReadsAStoredMode)
{
    build(nullptr, [] { setByte(kOcmr, kOcmrGuid, 0, 3); });
    ItemStatus status = call(g_profileSlots[PROFILE_SLOT_OC_MODE], false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 3u);
}

// ---------------------------------------------------------------------------
// System performance and turbo profile

TEST_F(PowerItems, SystemPerformanceKeepsTheLowByteInMemoryOnly)
{
    build();
    C_ITEM *item = g_powerSlots[POWER_SLOT_SYSTEM_PERFORMANCE];
    ItemStatus status = call(item, false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 0u);
    // Each set is kept whatever its operation, even 0 or a bare apply, and is cut to its low byte:
    // 0x1234 reads back as 0x34 and 0xFFFFFF00 as 0.
    struct Case {
        uint32_t value, operation, reads;
    } cases[] = {{0x1234, OPERATION_STORE, 0x34}, {0x7F, 0, 0x7F}, {0xFFFFFF00, OPERATION_APPLY, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(call(item, true, c.value, c.operation).status, STATUS_SUCCESS);
        status = call(item, false, 0x77);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.reads) << std::hex << c.value;
    }
    // The log holds requests of every outcome, so an empty one means that the item neither read
    // nor wrote a variable during the sets and gets above.
    EXPECT_TRUE(variableMailbox().requests().empty());
}

TEST_F(PowerItems, TurboProfileIsBuiltInternalAndAnswersOne)
{
    build();
    std::vector<ItemId> ids = registeredIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), TURBO_PROFILE_ITEM), 0);
    std::vector<std::string> t = traces();
    // The neighbouring lines are checked by position, which ties the construction to this id: the
    // initialise line comes directly before the constructor's own line and the internal
    // registration directly after it.
    auto constructed = std::find(t.begin(), t.end(), "C_TURBO_PROFILE::C_TURBO_PROFILE\r\n");
    ASSERT_NE(constructed, t.end());
    EXPECT_EQ(*(constructed - 1), "to initialize item 0B060024\r\n");
    EXPECT_EQ(*(constructed + 1), "register internal item 0B060024\r\n");

    C_ITEM *item = g_powerSlots[POWER_SLOT_TURBO_PROFILE];
    ItemDescriptor d{};
    item->Describe(&d);
    EXPECT_EQ(d.flags, ITEM_INTERNAL);
    EXPECT_EQ(d.step, 1);
    EXPECT_EQ(d.count, 3);
    forgetTraces();
    ItemStatus status = call(item, false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 1u);
    EXPECT_EQ(traces(), std::vector<std::string>{"C_TURBO_PROFILE::GetItem\r\n"});
}

TEST_F(PowerItems, TurboProfileWritesTheProfileAndItsZeroFlagThroughTheCallersRecord)
{
    // In the stored cases byte 49 takes the low four bits of the value, so 0x12 gives 2 and 0x21
    // gives 1, and byte 50 is 1 just where byte 49 became 0. The caller's value ends up equal to
    // byte 50, the flag, so a caller must not expect its own value back. A bare apply succeeds but
    // leaves both bytes and the record as they were; 0x13 and 0x0F fail and change nothing either.
    struct Case {
        uint32_t value, operation;
        int32_t status;
        uint8_t byte49, byte50; // the board starts with 7 and 7
        uint32_t valueAfter, operationAfter;
    } cases[] = {
        {0x12, OPERATION_STORE, STATUS_SUCCESS, 2, 0, 0, OPERATION_STORE},
        {0x10, OPERATION_STORE, STATUS_SUCCESS, 0, 1, 1, OPERATION_STORE},
        {0x21, OPERATION_STORE | OPERATION_APPLY, STATUS_SUCCESS, 1, 0, 0, OPERATION_STORE | OPERATION_APPLY},
        {0x12, OPERATION_APPLY, STATUS_SUCCESS, 7, 7, 0x12, OPERATION_APPLY},
        {0x13, OPERATION_STORE, STATUS_FAILURE, 7, 7, 0x13, OPERATION_STORE},
        {0x0F, OPERATION_STORE, STATUS_FAILURE, 7, 7, 0x0F, OPERATION_STORE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "value " << c.value << " operation " << c.operation);
        // Booting again for each case restores the 7s. No case stores a 7, so a byte 49 that still
        // holds it means nothing was written, and the write count below relies on that: two writes
        // when the profile was stored, otherwise none.
        build(nullptr, [] {
            setByte(kOcmr, kOcmrGuid, 49, 7);
            setByte(kOcmr, kOcmrGuid, 50, 7);
        });
        forgetTraces();
        ItemStatus status = call(g_powerSlots[POWER_SLOT_TURBO_PROFILE], true, c.value, c.operation);
        EXPECT_EQ(status.status, c.status);
        EXPECT_EQ(status.value, c.valueAfter);
        EXPECT_EQ(status.operation, c.operationAfter);
        EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 49), c.byte49);
        EXPECT_EQ(byteOf(kOcmr, kOcmrGuid, 50), c.byte50);
        EXPECT_EQ(variableWrites(), c.byte49 == 7 ? 0u : 2u);
        std::vector<std::string> expected = {"C_TURBO_PROFILE::SetItem\r\n"};
        // The "Done" line follows from success, not from a write: the bare apply case traces it
        // although it stores nothing.
        if (c.status == STATUS_SUCCESS)
            expected.push_back("apply TURBO_PROFILE_SETTINGS Done\r\n");
        EXPECT_EQ(traces(), expected);

        // The internal items keep what was written.
        EXPECT_EQ(call(g_powerSlots[POWER_SLOT_TURBO_PROFILE_BYTE], false, 0x77).value & 0xFF, c.byte49);
        EXPECT_EQ(call(g_powerSlots[POWER_SLOT_TURBO_PROFILE_ZERO_FLAG], false, 0x77).value & 0xFF, c.byte50);
    }
}

// ---------------------------------------------------------------------------
// Power-saving and link power items

TEST_F(PowerItems, EachPowerItemReadsAndStoresItsOwnByte)
{
    // Every byte starts distinct, so that a wrong variable or offset shows.
    build(nullptr, [] {
        // The starting bytes run from 0x40 to 0x4F and the stored ones from 0xA0 to 0xAF. The
        // ranges do not overlap, so a byte still holding its old value cannot be taken for a
        // stored one.
        for (size_t i = 0; i < std::size(kFields); i++)
            setByte(kFields[i].variable, *kFields[i].guid, kFields[i].offset, uint8_t(0x40 + i));
    });
    for (size_t i = 0; i < std::size(kFields); i++) {
        const PowerField &f = kFields[i];
        SCOPED_TRACE(f.name);
        C_ITEM *item = g_powerSlots[f.slot];
        ASSERT_NE(item, nullptr);
        ItemDescriptor d{};
        item->Describe(&d);
        EXPECT_EQ(d.id, f.id);
        EXPECT_STREQ(d.name, f.name);
        EXPECT_EQ(d.flags, 0u);

        ItemStatus status = call(item, false, 0x77);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, 0x40 + i);

        // Some fields are neighbours, such as SaSetup bytes 173 and 174. Byte 174 is stored first,
        // so a two-byte write at 173 would pass its own check here and spoil 174, which is why all
        // the bytes are compared again after the loop.
        EXPECT_EQ(call(item, true, 0xA0 + i).status, STATUS_SUCCESS);
        EXPECT_EQ(byteOf(f.variable, *f.guid, f.offset), 0xA0 + i);
        EXPECT_EQ(call(item, false, 0x77).value, 0xA0 + i);
    }
    // No item wrote into another's byte.
    for (size_t i = 0; i < std::size(kFields); i++)
        EXPECT_EQ(byteOf(kFields[i].variable, *kFields[i].guid, kFields[i].offset), 0xA0 + i)
            << kFields[i].name;
}

// A value wider than its field reaches the firmware as the field's bits; the item's cache keeps those
// same bits, so that a later get, and the summary that reads the C-state items' caches, report what
// the firmware holds rather than the wider value.
TEST_F(PowerItems, AStoredValueWiderThanItsFieldIsReadBackAsTheFieldHoldsIt)
{
    build();
    // The first three fields are one byte wide and the two override fields are two, so 0x101 is
    // held as 0x01 but 0x12345 as 0x2345.
    const struct {
        PowerSlot slot;
        uint32_t value, held;
    } cases[] = {
        {POWER_SLOT_C_STATES, 0x101, 0x01},
        {POWER_SLOT_PACKAGE_C_STATE_LIMIT, 0xFFFFFF06, 0x06},
        {POWER_SLOT_ASPM, 0x8002, 0x02},
        {POWER_SLOT_PL1_OVERRIDE, 0x12345, 0x2345},
        {POWER_SLOT_PL2_OVERRIDE, 0xFFFFFFFF, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " value " << c.value);
        ASSERT_EQ(call(g_powerSlots[c.slot], true, c.value).status, STATUS_SUCCESS);
        ItemStatus status = call(g_powerSlots[c.slot], false, 0x77);
        EXPECT_EQ(status.value, c.held);
    }
    EXPECT_EQ(byteOf("CpuSetup", kCpuSetupGuid, 21), 0x01);
    EXPECT_EQ(byteOf("CpuSetup", kCpuSetupGuid, 76), 0x06);
    // The summary reads 1 for C states 1 with package limit 6, which is what 0x101 and 0xFFFFFF06
    // come to once cut to a byte. Caches that kept the wide values would not match that pair.
    EXPECT_EQ(call(g_powerSlots[POWER_SLOT_POWER_SAVE_C_STATE], false, 0x77).value, 1u);
}

TEST_F(PowerItems, PowerSaveReadsOneOnlyForCStatesOneWithPackageLimitSix)
{
    // The pair {6, 1} holds the right numbers in the wrong fields and must read 0, which catches
    // the two items being swapped. Each of the other zero cases has at least one value that
    // differs from the pair 1 and 6.
    struct Case {
        uint8_t cStates, packageLimit;
        uint32_t reads;
    } cases[] = {{1, 6, 1}, {1, 0xFF, 0}, {0xFF, 6, 0}, {0, 6, 0}, {6, 1, 0}, {0xFF, 0xFF, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "C-states " << int(c.cStates) << " limit " << int(c.packageLimit));
        // The bytes have to be in place before the chains run, because the summary works from the
        // C-state items' caches and would not notice a later change made directly in the store.
        build(nullptr, [&] {
            setByte("CpuSetup", kCpuSetupGuid, 21, c.cStates);
            setByte("CpuSetup", kCpuSetupGuid, 76, c.packageLimit);
        });
        forgetTraces();
        ItemStatus status = call(g_powerSlots[POWER_SLOT_POWER_SAVE_C_STATE], false, 0x77);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.value, c.reads);
        char trace[48];
        // The trace carries the package limit, not the answer, so for C states 0 with limit 6 it
        // shows 0x6 while the value returned is 0.
        std::snprintf(trace, sizeof trace, "C_POWER_SAVE_C_STATE get =0x%X\r\n", c.packageLimit);
        EXPECT_EQ(traces(), std::vector<std::string>{trace});
    }
}

TEST_F(PowerItems, PowerSaveStoresTheOnOrOffSetInEverySixteenWhateverTheOperation)
{
    // Any value other than 0 selects the "on" set, and the operation plays no part: a bare apply
    // and an operation of 0 store as well. The trace prints the value as a signed number, so
    // 0xFFFFFFFF appears as -1.
    struct Case {
        uint32_t value, operation;
        bool on;
        const char *trace;
    } cases[] = {
        {5, OPERATION_STORE, true, "C_POWER_SAVE_C_STATE set =5\r\n"},
        {0, OPERATION_STORE, false, "C_POWER_SAVE_C_STATE set =0\r\n"},
        {1, OPERATION_APPLY, true, "C_POWER_SAVE_C_STATE set =1\r\n"},
        {0, 0, false, "C_POWER_SAVE_C_STATE set =0\r\n"},
        {0xFFFFFFFF, OPERATION_STORE, true, "C_POWER_SAVE_C_STATE set =-1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " operation " << c.operation);
        // Start from bytes neither set holds.
        build(nullptr, [] {
            for (const PowerField &f : kFields)
                setByte(f.variable, *f.guid, f.offset, 0x5A);
        });
        forgetTraces();
        ItemStatus status = call(g_powerSlots[POWER_SLOT_POWER_SAVE_C_STATE], true, c.value, c.operation);
        EXPECT_EQ(status.status, STATUS_SUCCESS);
        // One write is expected for each field, including those whose "on" and "off" values are
        // the same, so the summary may not skip a field as unchanged.
        EXPECT_EQ(variableWrites(), std::size(kFields));
        for (const PowerField &f : kFields)
            EXPECT_EQ(byteOf(f.variable, *f.guid, f.offset), c.on ? f.on : f.off) << f.name;
        EXPECT_EQ(traces(), std::vector<std::string>{c.trace});

        // The summary reads the two C-state items' caches, not the firmware.
        setByte("CpuSetup", kCpuSetupGuid, 21, 0x5A);
        setByte("CpuSetup", kCpuSetupGuid, 76, 0x5A);
        // The "on" cases carry the proof: the caches still hold 1 and 6, whereas reading the 0x5A
        // bytes from the board would give 0. The "off" cases read 0 either way.
        EXPECT_EQ(call(g_powerSlots[POWER_SLOT_POWER_SAVE_C_STATE], false, 0x77).value, c.on ? 1u : 0u);
    }
}

// A board whose firmware lacks the three setup variables: the mailbox leaves
// the data word 0 and stores nothing, and the items answer from their caches
// as any variable field item does.
TEST_F(PowerItems, MissingSetupVariablesReadAsZeroAndAreNotCreated)
{
    buildWithout({"CpuSetup", "PchSetup", "SaSetup"});
    for (const PowerField &f : kFields) {
        // The two "Setup" rows are passed over because that variable was left on the board; the
        // other fourteen have lost theirs.
        if (std::string(f.variable) == "Setup")
            continue;
        SCOPED_TRACE(f.name);
        ItemStatus status = call(g_powerSlots[f.slot], false, 0x77);
        EXPECT_EQ(status.status, STATUS_SUCCESS | STATUS_DEFAULT_BIT);
        EXPECT_EQ(status.value, 0u);
    }
    C_ITEM *summary = g_powerSlots[POWER_SLOT_POWER_SAVE_C_STATE];
    EXPECT_EQ(call(summary, false, 0x77).value, 0u);
    // Fourteen of the sixteen stores have no variable to go to, yet the set still reports success.
    // A caller cannot take this status as proof that the bytes were stored.
    EXPECT_EQ(call(summary, true, 1).status, STATUS_SUCCESS);
    struct Absent {
        const char *name;
        const sim::Guid &guid;
    } absent[] = {{"CpuSetup", kCpuSetupGuid}, {"PchSetup", kPchSetupGuid}, {"SaSetup", kSaSetupGuid}};
    // The check comes after the summary's set, so it shows that storing to an absent variable does
    // not bring it into being.
    for (const Absent &a : absent)
        EXPECT_EQ(store().find(a.name, a.guid), nullptr) << a.name;
    // "Setup" is still there and took its two bytes.
    EXPECT_EQ(byteOf("Setup", kSetupGuid, 83), 1u);
    EXPECT_EQ(byteOf("Setup", kSetupGuid, 84), 1u);
    // The caches hold what was set, so the summary now reads 1.
    ItemStatus status = call(summary, false, 0x77);
    EXPECT_EQ(status.status, STATUS_SUCCESS);
    EXPECT_EQ(status.value, 1u);
}

} // namespace powertest
