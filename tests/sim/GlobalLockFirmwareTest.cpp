// The firmware's side of the ACPI global lock, from the profile's "acpi.globalLock": a
// hold of N ms on the board's virtual clock or for ever, GBL_STS when it releases a lock the OS
// marked pending, and, when it wants a lock the OS owns, pending set and the OS's release checked
// against the protocol. The OS side is played here as the plug-in plays it: the FACS's lock field
// through physical memory, the PM1 registers through the I/O space, time through the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/Pm1EventBlock.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/GlobalLockFirmware.h"

namespace {

using sim::GlobalLockFirmware;
using sim::Json;
using sim::Pm1EventBlock;
using Kind = GlobalLockFirmware::EventKind;
using State = GlobalLockFirmware::State;

constexpr uint32_t kPending = 0x1;
constexpr uint32_t kOwned = 0x2;
constexpr uint64_t kMs = 1000; // microseconds

class GlobalLockFirmwareTest : public testing::Test {
  protected:
    // A default board whose "acpi.globalLock" section is `section`.
    void boot(const Json &section)
    {
        Json profile = simtest::defaultProfile();
        profile["acpi"]["globalLock"] = section;
        board = sim::BoardBuilder::build(profile, "test profile", "");
        firmware = &board->component<GlobalLockFirmware>(GlobalLockFirmware::kComponentName);
        pm1 = &board->component<Pm1EventBlock>(Pm1EventBlock::kComponentName);
        // Where the plug-in finds them: the FACS at FADT+36, its lock at +16; PM1a at FADT+56.
        uint64_t fadt = board->component<sim::AcpiTables>(sim::AcpiTables::kComponentName).fadt();
        lock = *board->memory().read<uint32_t>(fadt + 36) + 16;
        pm1a = uint16_t(*board->memory().read<uint32_t>(fadt + 56));
        ASSERT_EQ(lock, firmware->lockAddress());
        start = board->clock().now();
    }

    uint32_t field() { return *board->memory().read<uint32_t>(lock); }
    void osWrites(uint32_t value) { ASSERT_TRUE(board->memory().write<uint32_t>(lock, value)); }
    void advanceMs(uint64_t ms) { board->clock().advance(ms * kMs); }

    // One attempt of the plug-in's acquire: owned and pending when the lock is owned, else owned.
    bool osTriesToAcquire()
    {
        uint32_t found = field();
        osWrites((found & ~(kOwned | kPending)) | ((found & kOwned) != 0 ? kOwned | kPending : kOwned));
        return (found & kOwned) == 0;
    }

    // The byte-wide read-modify-writes of the plug-in's release signal.
    void setBits(uint16_t port, uint8_t bits)
    {
        sim::IoSpace::ReadResult r = board->io().read(port, 1);
        ASSERT_TRUE(r.claimed);
        ASSERT_TRUE(board->io().write(port, 1, r.value | bits));
    }
    void reenableGblEn() { setBits(uint16_t(pm1a + 2), 0x20); }
    void clearGblSts() { setBits(pm1a, 0x20); }
    void signalRelease() { setBits(uint16_t(pm1a + 0x30), 0x80); }

    // The plug-in's release: owned and pending cleared in one exchange, then, if it was pending,
    // GBL_EN re-enabled, GBL_STS cleared, the release bit set.
    void osReleases()
    {
        uint32_t found = field();
        osWrites(found & ~(kOwned | kPending));
        if ((found & kPending) != 0) {
            reenableGblEn();
            clearGblSts();
            signalRelease();
        }
    }

    std::vector<Kind> kinds()
    {
        std::vector<Kind> k;
        for (const GlobalLockFirmware::Event &e : firmware->events())
            k.push_back(e.kind);
        return k;
    }

    std::unique_ptr<sim::Board> board;
    GlobalLockFirmware *firmware = nullptr;
    Pm1EventBlock *pm1 = nullptr;
    uint64_t lock = 0;
    uint16_t pm1a = 0;
    uint64_t start = 0;
};

TEST_F(GlobalLockFirmwareTest, StartsFreeWithoutAHold)
{
    for (const char *section : {R"({})", R"({"firmwareHoldsMs": 0})"}) {
        SCOPED_TRACE(section);
        boot(Json::parse(section));
        EXPECT_EQ(field(), 0u);
        EXPECT_EQ(firmware->state(), State::Idle);
        advanceMs(1000);
        EXPECT_EQ(field(), 0u);
        EXPECT_TRUE(firmware->events().empty());
    }
}

TEST_F(GlobalLockFirmwareTest, HoldsForItsMillisecondsOfVirtualTimeThenReleases)
{
    for (const Json &holds : {Json(1), Json(20), Json("0xBB8")}) { // 0xBB8: 3000
        SCOPED_TRACE(holds.dump());
        boot({{"firmwareHoldsMs", holds}});
        const uint64_t ms = holds.is_string() ? 3000 : holds.get<uint64_t>();
        EXPECT_EQ(field(), kOwned);
        EXPECT_EQ(firmware->state(), State::Holding);

        board->clock().advance(ms * kMs - 1);
        EXPECT_EQ(field(), kOwned) << "still held a microsecond before its end";
        board->clock().advance(1);
        EXPECT_EQ(field(), 0u);
        EXPECT_EQ(firmware->state(), State::Idle);

        EXPECT_THAT(kinds(), testing::ElementsAre(Kind::FirmwareTook, Kind::FirmwareReleased));
        EXPECT_EQ(firmware->events()[0].field, kOwned);
        EXPECT_EQ(firmware->events()[1].time, start + ms * kMs);
        EXPECT_EQ(pm1->status() & simtest::kGblSts, 0) << "nobody waited: no GBL_STS";
        EXPECT_THAT(firmware->violations(), testing::IsEmpty());
    }
}

TEST_F(GlobalLockFirmwareTest, ReleaseOfALockTheOsMarkedPendingSetsGblSts)
{
    boot({{"firmwareHoldsMs", 20}});
    advanceMs(5);
    EXPECT_FALSE(osTriesToAcquire());
    EXPECT_EQ(field(), kOwned | kPending);

    board->clock().advance(start + 20 * kMs - board->clock().now());
    EXPECT_EQ(field(), 0u) << "owned and pending cleared";
    EXPECT_EQ(firmware->state(), State::Idle);
    EXPECT_EQ(pm1->status() & simtest::kGblSts, simtest::kGblSts);
    // As the plug-in's enable wait and a status read see it: GBL_STS bit 5, GBL_EN bit 21.
    EXPECT_EQ(board->io().read(pm1a, 4).value & 0x00200020u, 0x00200020u);
    EXPECT_THAT(kinds(),
                testing::ElementsAre(Kind::FirmwareTook, Kind::FirmwareReleased, Kind::FirmwareSignalledOs));
    EXPECT_EQ(firmware->events()[1].field, kOwned | kPending) << "the value found at the release";
    EXPECT_THAT(firmware->violations(), testing::IsEmpty());

    EXPECT_TRUE(osTriesToAcquire());
    EXPECT_EQ(field(), kOwned);
}

TEST_F(GlobalLockFirmwareTest, ForeverNeverReleases)
{
    boot({{"firmwareHoldsMs", "forever"}});
    EXPECT_EQ(field(), kOwned);
    advanceMs(3600 * 1000);
    EXPECT_FALSE(osTriesToAcquire());
    advanceMs(3600 * 1000);
    EXPECT_EQ(field(), kOwned | kPending);
    EXPECT_EQ(firmware->state(), State::Holding);
    EXPECT_EQ(pm1->status() & simtest::kGblSts, 0);
    EXPECT_THAT(kinds(), testing::ElementsAre(Kind::FirmwareTook));

    // Only an explicit end lets it go, and the waiting OS is told.
    firmware->release();
    EXPECT_EQ(field(), 0u);
    EXPECT_EQ(pm1->status() & simtest::kGblSts, simtest::kGblSts);
}

TEST_F(GlobalLockFirmwareTest, HoldsThatAreNotMillisecondsAreRejected)
{
    for (const Json &holds : {Json("soon"), Json(-1), Json(1.5), Json(true), Json(0x100000000ull)}) {
        SCOPED_TRACE(holds.dump());
        Json profile = simtest::defaultProfile();
        profile["acpi"]["globalLock"] = {{"firmwareHoldsMs", holds}};
        EXPECT_THROW(sim::BoardBuilder::build(profile, "test profile", ""), sim::ProfileError);
    }
}

// The firmware comes to want the lock while the OS owns it, either at once (acquire) or as an SMI
// arriving during the OS's hold (acquireWhenOsOwns, seen at the next clock advance). It sets pending,
// waits however long the OS holds, and takes the lock on the OS's correct release.
TEST_F(GlobalLockFirmwareTest, WantingALockTheOsOwnsSetsPendingAndWaitsForTheOsRelease)
{
    for (bool whenOsOwns : {false, true}) {
        SCOPED_TRACE(whenOsOwns ? "acquireWhenOsOwns" : "acquire");
        boot(Json::object());
        if (whenOsOwns) {
            firmware->acquireWhenOsOwns(10);
            advanceMs(1);
            EXPECT_EQ(field(), 0u) << "a free lock is left alone";
            ASSERT_TRUE(osTriesToAcquire());
            EXPECT_EQ(field(), kOwned);
            board->clock().advance(1);
        } else {
            ASSERT_TRUE(osTriesToAcquire());
            firmware->acquire(10);
        }
        EXPECT_EQ(field(), kOwned | kPending);
        EXPECT_EQ(firmware->state(), State::Waiting);

        advanceMs(5000);
        EXPECT_EQ(field(), kOwned | kPending) << "it waits as long as the OS holds";
        EXPECT_EQ(firmware->state(), State::Waiting);

        pm1->raiseStatus(simtest::kGblSts);
        const std::size_t before = firmware->events().size();
        osReleases();
        EXPECT_THAT(firmware->violations(), testing::IsEmpty());
        const std::vector<Kind> all = kinds();
        const std::vector<Kind> after(all.begin() + long(before), all.end());
        EXPECT_THAT(after, testing::ElementsAre(Kind::OsReleased, Kind::OsReleaseSignal, Kind::FirmwareTook));
        EXPECT_EQ(firmware->state(), State::Holding);
        EXPECT_EQ(field(), kOwned);
        EXPECT_EQ(pm1->status() & simtest::kGblSts, 0) << "cleared by the OS's write-one-to-clear";
        EXPECT_EQ(pm1->enable() & 0x20, 0x20);

        // It holds for its 10 ms from the signal, then lets go without GBL_STS: nobody waits.
        const uint64_t took = board->clock().now();
        board->clock().advance(10 * kMs - 1);
        EXPECT_EQ(field(), kOwned);
        board->clock().advance(1);
        EXPECT_EQ(field(), 0u);
        EXPECT_EQ(firmware->events().back().kind, Kind::FirmwareReleased);
        EXPECT_EQ(firmware->events().back().time, took + 10 * kMs);
        EXPECT_EQ(pm1->status() & simtest::kGblSts, 0);
        EXPECT_THAT(firmware->violations(), testing::IsEmpty());
    }
}

// What the OS does towards the release of a lock the firmware waits for, step by step; every
// departure from "exchange, GBL_EN, GBL_STS, release bit" is recorded.
TEST_F(GlobalLockFirmwareTest, DeparturesFromTheReleaseProtocolAreViolations)
{
    enum Step {
        Exchange,            // owned and pending cleared in one write
        ExchangeKeepPending, // owned cleared, pending left
        Enable,              // PM1a+2 OR 0x20
        Status,              // PM1a OR 0x20
        Signal,              // PM1a+0x30 OR 0x80
        Retake,              // the OS takes the lock again
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        const char *violation; // null: none
    };
    const Case cases[] = {
        {"the protocol", {Exchange, Enable, Status, Signal}, nullptr},
        {"GBL_STS before GBL_EN", {Exchange, Status, Enable, Signal}, "GBL_STS cleared before GBL_EN"},
        {"no GBL_STS", {Exchange, Enable, Signal}, "without GBL_STS cleared"},
        {"no GBL_EN", {Exchange, Status, Signal}, "without GBL_EN re-enabled"},
        {"no PM1 writes", {Exchange, Signal}, "without GBL_EN re-enabled"},
        {"no signal", {Exchange}, "released with pending but no release signal"},
        {"retaken without signal", {Exchange, Retake}, "released with pending but no release signal"},
        {"pending kept", {ExchangeKeepPending, Enable, Status, Signal}, "pending kept"},
        {"signal before the exchange", {Enable, Status, Signal, Exchange}, "still owned"},
        {"PM1 writes before the exchange", {Enable, Status, Exchange, Signal}, "without GBL_EN re-enabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boot(Json::object());
        ASSERT_TRUE(osTriesToAcquire());
        firmware->acquire(10);
        ASSERT_EQ(field(), kOwned | kPending);
        pm1->raiseStatus(simtest::kGblSts);
        for (Step step : c.steps) {
            switch (step) {
            case Exchange:
                osWrites(field() & ~(kOwned | kPending));
                break;
            case ExchangeKeepPending:
                osWrites(field() & ~kOwned);
                break;
            case Enable:
                reenableGblEn();
                break;
            case Status:
                clearGblSts();
                break;
            case Signal:
                signalRelease();
                break;
            case Retake:
                osTriesToAcquire();
                break;
            }
            // The OS goes on with its work: the clock advances between the steps.
            advanceMs(1);
        }
        if (c.violation == nullptr) {
            EXPECT_THAT(firmware->violations(), testing::IsEmpty());
            EXPECT_EQ(firmware->state(), State::Holding);
        } else {
            EXPECT_THAT(firmware->violations(), testing::Contains(testing::HasSubstr(c.violation)));
        }
    }
}

TEST_F(GlobalLockFirmwareTest, OsUseOfAnUncontendedLockIsNoneOfTheFirmwaresBusiness)
{
    boot(Json::object());
    ASSERT_TRUE(osTriesToAcquire());
    advanceMs(3);
    osReleases(); // not pending: no port is touched
    advanceMs(1);
    EXPECT_EQ(field(), 0u);
    EXPECT_TRUE(firmware->events().empty());
    EXPECT_TRUE(pm1->releaseRegisterAccesses().empty());

    // A release signal nobody waits for is a departure, though.
    signalRelease();
    EXPECT_THAT(firmware->violations(), testing::ElementsAre(testing::HasSubstr("not pending")));
}

} // namespace
