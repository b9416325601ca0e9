// The shared-bus mutexes of the Windows hardware tools over the simulated
// board: every access the catalogue makes to the Super I/O, its monitor and
// the SMBus controller happens while the plug-in owns the bus's mutex (read
// from the access log, where the kernel32 stand-in records each change of
// ownership); an item whose bus another tool holds for a while waits and
// then answers; one held for ever fails within the wait's bound, as the item
// fails a lock it cannot take, with no access to the bus.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "RegisteredItems.h"
#include "framework/items.h"
#include "platform/bus_mutex.h"
#include "sim/core/Board.h"
#include "sim/core/NamedMutexes.h"
#include "sim/devices/SmbusHost.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

// Named, since the group's tests are built in one unit with the others.
namespace busmutextest {
namespace {

using sim::NamedMutexes;

using itemtest::RegisteredItem;

std::vector<RegisteredItem> loadCatalogue(const itemtest::Edit &edit)
{
    itemtest::bootEdited(edit, nullptr);
    ZlhubClear();
    RunStartupChains();
    return itemtest::registeredItems();
}

bool isaPort(uint64_t port)
{
    return port == 0x2E || port == 0x2F || port == 0x295 || port == 0x296 || (port >= 0xA00 && port <= 0xAFF);
}

// Port accesses to a shared bus made while the plug-in did not own its
// mutex, as "port@time" texts, replayed from the access log.
std::vector<std::string> accessesOutsideTheMutex()
{
    const uint16_t smbus = sim::board().component<sim::SmbusHost>(sim::SmbusHost::kComponentName).ioBase();
    const std::string isaName = NamedMutexes::kIsaBus;
    const std::string smbusName = NamedMutexes::kSmbus;
    uint64_t isaOwned = 0, smbusOwned = 0;
    std::vector<std::string> outside;
    for (const sim::AccessRecord &r : sim::board().accessLog().records()) {
        if (r.kind == sim::AccessKind::Mutex && r.ok) {
            if (r.note.rfind(isaName + " ", 0) == 0)
                isaOwned = r.value;
            else if (r.note.rfind(smbusName + " ", 0) == 0)
                smbusOwned = r.value;
            continue;
        }
        if (r.kind != sim::AccessKind::PortRead && r.kind != sim::AccessKind::PortWrite)
            continue;
        const bool smbusPort = r.address >= smbus && r.address < uint64_t(smbus) + sim::SmbusHost::kIoLength;
        if ((isaPort(r.address) && isaOwned == 0) || (smbusPort && smbusOwned == 0))
            outside.push_back(std::to_string(r.address) + "@" + std::to_string(r.time));
    }
    return outside;
}

TEST(BusMutexes, EveryAccessOfTheCatalogueToTheSharedBusesIsMadeUnderTheirMutex)
{
    std::vector<RegisteredItem> items = loadCatalogue(nullptr);
    ASSERT_GE(items.size(), 100u);
    uint8_t area[512] = {};
    for (const RegisteredItem &r : items) {
        ItemStatus get{.dataSize = sizeof area, .data = area};
        r.get(&get);
        // The value read, applied and stored again: every set path that
        // reaches a bus runs once.
        ItemStatus set{.value = get.value, .operation = 3, .dataSize = sizeof area, .data = area};
        r.set(&set);
    }
    size_t owned = 0, isaAccesses = 0;
    for (const sim::AccessRecord &r : sim::board().accessLog().records()) {
        owned += r.kind == sim::AccessKind::Mutex;
        isaAccesses += (r.kind == sim::AccessKind::PortRead || r.kind == sim::AccessKind::PortWrite) &&
                       isaPort(r.address);
    }
    EXPECT_GT(owned, 0u);
    EXPECT_GT(isaAccesses, 0u);
    EXPECT_EQ(accessesOutsideTheMutex(), std::vector<std::string>{});
    // Every hold was given back.
    EXPECT_FALSE(BusMutexHeld(BusMutex::IsaBus));
    EXPECT_FALSE(BusMutexHeld(BusMutex::Smbus));
    sim::NamedMutexes &m = sim::board().component<NamedMutexes>(NamedMutexes::kComponentName);
    EXPECT_EQ(m.ownedCount(NamedMutexes::kIsaBus), 0u);
    EXPECT_EQ(m.ownedCount(NamedMutexes::kSmbus), 0u);
}

struct HeldCase {
    const char *name;
    ItemId id;
    bool set;        // the item's set, else its get
    const char *bus; // the profile's short name
    const char *held;
    bool abandoned;
    int32_t status;     // the answer
    uint64_t atLeastMs; // the board time the call took, at least
};

// The item's answer to a failed lock, as the host sees it: the hardware
// monitor and the VRM options return without a status, as for a global lock
// not had, which their entry answers as failure; the items that take no
// global lock answer failure themselves.
const HeldCase kHeldCases[] = {
    {"CPU temperature, held 300 ms", 0x06030012, false, "isa", "300", false, STATUS_SUCCESS, 300},
    {"CPU temperature, held for ever", 0x06030012, false, "isa", "forever", false, STATUS_FAILURE,
     BUS_MUTEX_WAIT_MS},
    {"CPU temperature, abandoned after 100 ms", 0x06030012, false, "isa", "100", true, STATUS_SUCCESS, 100},
    {"AIO pump speed, held for ever", 0x0604005E, false, "isa", "forever", false, STATUS_FAILURE,
     BUS_MUTEX_WAIT_MS},
    {"watchdog, held 200 ms", 0x11060007, true, "isa", "200", false, STATUS_SUCCESS, 200},
    {"watchdog, held for ever", 0x11060007, true, "isa", "forever", false, STATUS_FAILURE, BUS_MUTEX_WAIT_MS},
    {"load-line, held 300 ms", 0x0E080020, false, "smbus", "300", false, STATUS_SUCCESS, 300},
    {"load-line, held for ever", 0x0E080020, false, "smbus", "forever", false, STATUS_FAILURE,
     BUS_MUTEX_WAIT_MS},
    {"DRAM VDD, held 300 ms", 0x030E0016, false, "smbus", "300", false, STATUS_SUCCESS, 300},
    {"DRAM VDD, held for ever", 0x030E0016, false, "smbus", "forever", false, STATUS_FAILURE,
     BUS_MUTEX_WAIT_MS},
    {"memory controller voltage set, held for ever", 0x0302001B, true, "smbus", "forever", false,
     STATUS_FAILURE, BUS_MUTEX_WAIT_MS},
};

TEST(BusMutexes, AnItemWaitsForAnotherToolsHoldAndFailsWithinTheBoundWhenItNeverEnds)
{
    for (const HeldCase &c : kHeldCases) {
        SCOPED_TRACE(c.name);
        std::vector<RegisteredItem> items = loadCatalogue(nullptr);
        const RegisteredItem *found = itemtest::findRegistered(items, c.id);
        ASSERT_NE(found, nullptr) << std::hex << c.id;
        const RegisteredItem &r = *found;
        ItemStatus before{};
        r.get(&before);

        // Another tool takes the bus now, after the catalogue was built.
        std::optional<uint32_t> ms;
        if (std::string(c.held) != "forever")
            ms = uint32_t(std::stoul(c.held));
        sim::NamedMutexes &m = sim::board().component<NamedMutexes>(NamedMutexes::kComponentName);
        m.holdByOtherTool(*NamedMutexes::nameOf(c.bus), ms, c.abandoned);
        sim::board().accessLog().clear();

        const uint64_t start = sim::board().clock().now();
        ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = c.set ? before.value : 0, .operation = 3};
        ItemEntry entry = c.set ? r.set : r.get;
        entry(&status);
        const uint64_t took = sim::board().clock().now() - start;
        EXPECT_EQ(status.status, c.status);
        EXPECT_GE(took, c.atLeastMs * 1000);
        if (c.status == STATUS_SUCCESS && !c.set) {
            EXPECT_EQ(status.value, before.value);
        }
        // One bounded wait, and no more than a second of the board's time
        // beside it (a global lock taken at once, the item's own work).
        if (std::string(c.held) == "forever") {
            EXPECT_LT(took, uint64_t(BUS_MUTEX_WAIT_MS + 1000) * 1000);
        }
        EXPECT_EQ(accessesOutsideTheMutex(), std::vector<std::string>{});
        EXPECT_FALSE(BusMutexHeld(BusMutex::IsaBus));
        EXPECT_FALSE(BusMutexHeld(BusMutex::Smbus));
    }
}

TEST(BusMutexes, TheProfileLetsAnotherToolHoldAMutexFromTheBoot)
{
    itemtest::bootEdited(
        [](sim::Json &p) {
            p["kernel32"]["mutexes"]["isa"] = {{"heldMs", "forever"}};
        },
        nullptr);
    sim::NamedMutexes &m = sim::board().component<NamedMutexes>(NamedMutexes::kComponentName);
    EXPECT_TRUE(m.heldByOtherTool(NamedMutexes::kIsaBus));
    EXPECT_FALSE(m.heldByOtherTool(NamedMutexes::kSmbus));

    itemtest::bootEdited(
        [](sim::Json &p) {
            p["kernel32"]["mutexes"]["smbus"] = {{"heldMs", 250}};
        },
        nullptr);
    sim::NamedMutexes &n = sim::board().component<NamedMutexes>(NamedMutexes::kComponentName);
    EXPECT_TRUE(n.heldByOtherTool(NamedMutexes::kSmbus));
    sim::board().clock().sleep(250);
    EXPECT_FALSE(n.heldByOtherTool(NamedMutexes::kSmbus));

    for (const char *bad : {R"({"isa": {"heldMs": "soon"}})", R"({"lpc": {"heldMs": 1}})",
                            R"({"isa": {"heldMs": 1, "stolen": true}})"}) {
        EXPECT_ANY_THROW(itemtest::bootEdited(
            [bad](sim::Json &p) { p["kernel32"]["mutexes"] = sim::Json::parse(bad); }, nullptr))
            << bad;
    }
}

} // namespace
} // namespace busmutextest
