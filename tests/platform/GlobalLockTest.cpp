// The ACPI global lock shared with the firmware: acquiring it with its try
// counts, and releasing it with the signal a waiting firmware expects.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/acpi.h"
#include "sim/devices/Pm1EventBlock.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "tests/platform/PlatformTestSupport.h"
#include "zlsim/control.h"

namespace {

using namespace platformtest;
using sim::GlobalLockFirmware;

constexpr uint16_t kPm1a = 0x1800;

GlobalLockFirmware &firmware()
{
    return board().component<GlobalLockFirmware>(GlobalLockFirmware::kComponentName);
}
sim::Pm1EventBlock &pm1()
{
    return board().component<sim::Pm1EventBlock>(sim::Pm1EventBlock::kComponentName);
}
uint32_t lockField()
{
    return peek32(acpi().globalLock());
}
std::vector<sim::AccessRecord> portWrites()
{
    return board().accessLog().ofKind(sim::AccessKind::PortWrite);
}

size_t portReadsAt(uint16_t port)
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::PortRead))
        n += r.address == port;
    return n;
}

TEST(GlobalLock, FreeLockIsTakenAtOnceAndReleasedWithoutSignal)
{
    uint64_t start = now();
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(lockField(), GLOBAL_LOCK_OWNED);
    EXPECT_LT(now() - start, 1000u); // no attempt had to wait

    board().accessLog().clear();
    ReleaseGlobalLock();
    EXPECT_EQ(lockField(), 0u);
    EXPECT_TRUE(portWrites().empty());
    EXPECT_TRUE(firmware().violations().empty());
    EXPECT_TRUE(noMappingLeft());
}

TEST(GlobalLock, LockHeldByTheFirmwareIsTakenOnceItIsReleased)
{
    firmware().acquire(20);
    ASSERT_EQ(lockField(), GLOBAL_LOCK_OWNED);
    uint64_t start = now();
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    EXPECT_EQ(lockField(), GLOBAL_LOCK_OWNED);
    // Marked pending while waiting, so the firmware's release raised the
    // global-lock status bit.
    EXPECT_TRUE(pm1().status() & sim::Pm1EventBlock::kGlobalStatus);
    // Released at 20 ms, just before the attempt that learns it; the one
    // after takes the lock.
    EXPECT_GE(now() - start, 21000u);
    EXPECT_LT(now() - start, 22000u);
    EXPECT_TRUE(noMappingLeft());
}

// Held for N ms: the attempts at 0..N-1 ms see it owned, the one at N ms
// fails its exchange against the released field and learns it, the one after
// takes the lock. N + 2 attempts succeed just in time, N + 1 fall short.
TEST(GlobalLock, SucceedsOnTheLastPermittedAttempt)
{
    firmware().acquire(5);
    EXPECT_EQ(AcquireGlobalLock(7), 1u);
    EXPECT_EQ(lockField(), GLOBAL_LOCK_OWNED);
}

TEST(GlobalLock, GivesUpOneAttemptBeforeTheLockWouldHaveBeenTaken)
{
    firmware().acquire(5);
    EXPECT_EQ(AcquireGlobalLock(6), 0u);
    EXPECT_EQ(lockField(), 0u); // the firmware has released; the caller does not own it
    EXPECT_TRUE(noMappingLeft());
}

TEST(GlobalLock, LockNeverReleasedGivesUpAfterItsTries)
{
    firmware().acquire(GlobalLockFirmware::kForever);
    uint64_t start = now();
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_GE(now() - start, 3000000u); // a 1 ms sleep after each attempt
    EXPECT_LT(now() - start, 3001000u);
    // The pending bit of the failed attempts stays set.
    EXPECT_EQ(lockField(), GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING);
    EXPECT_TRUE(noMappingLeft());
}

TEST(GlobalLock, ReleaseOfAPendingLockSignalsTheFirmwareInOrder)
{
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    firmware().acquire(10); // the firmware now waits for the lock
    ASSERT_EQ(lockField(), GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING);
    pm1().raiseStatus(sim::Pm1EventBlock::kGlobalStatus);

    board().accessLog().clear();
    ReleaseGlobalLock();
    std::vector<sim::AccessRecord> writes = portWrites();
    ASSERT_EQ(writes.size(), 3u);
    struct Expected {
        uint16_t port;
        uint8_t bit;
    };
    const Expected expected[] = {{kPm1a + 2, 0x20}, {kPm1a, 0x20}, {kPm1a + 0x30, 0x80}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].address, expected[i].port);
        EXPECT_EQ(writes[i].length, 1u);
        EXPECT_TRUE(writes[i].value & expected[i].bit);
    }
    // Each write was a read-modify-write of the same byte.
    EXPECT_EQ(portReadsAt(kPm1a + 2) + portReadsAt(kPm1a) + portReadsAt(kPm1a + 0x30), 3u);
    EXPECT_FALSE(pm1().status() & sim::Pm1EventBlock::kGlobalStatus);

    EXPECT_TRUE(firmware().violations().empty()) << firmware().violations().front();
    EXPECT_EQ(firmware().state(), GlobalLockFirmware::State::Holding);
    EXPECT_EQ(lockField(), GLOBAL_LOCK_OWNED);
    EXPECT_TRUE(noMappingLeft());
}

TEST(GlobalLock, EnableBitThatNeverComesFailsAfterTenThousandTries)
{
    pm1().setEnable(0);
    uint64_t start = now();
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    // A sleep after each of the 10001 reads, and a microsecond for each read.
    EXPECT_GE(now() - start, 10001000u);
    EXPECT_LT(now() - start, 10001000u + 2 * 10001u);
    EXPECT_EQ(lockField(), 0u);
}

TEST(GlobalLock, EnableWaitMakesOneReadMoreThanItsTries)
{
    pm1().setEnable(0);
    board().accessLog().clear();
    EXPECT_EQ(WaitGlobalLockEnabled(3), 0u);
    EXPECT_EQ(portReadsAt(kPm1a), 4u);

    // Enabled while the caller sleeps: the next read sees it.
    board().clock().scheduleAfter(2500, [] { pm1().setEnable(sim::Pm1EventBlock::kGlobalEnable); });
    board().accessLog().clear();
    EXPECT_EQ(WaitGlobalLockEnabled(3), 1u);
    EXPECT_EQ(portReadsAt(kPm1a), 4u);
}

// An event block so high that the chipset's release register 0x30 above it
// would wrap into the legacy ports at 0 (the DMA controller, the interrupt
// controller) is no event block: no lock is taken and no port is touched.
TEST(GlobalLock, EventBlockWhoseReleaseRegisterWouldWrapIsRefused)
{
    withoutFirmwareTableService();
    // A refused block is not kept: each read of the port looks again.
    for (uint32_t field : {0xFFD0u, 0xFFE0u, 0xFFFFu}) {
        SCOPED_TRACE(field);
        poke32(acpi().fadt() + FADT_PM1A_EVENT_OFFSET, field);
        EXPECT_EQ(GetPm1EventPort(), 0u);
    }
    board().accessLog().clear();
    EXPECT_EQ(AcquireGlobalLock(3000), 0u);
    EXPECT_EQ(lockField(), 0u);
    EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::PortRead).empty());

    // The highest block whose release register still lies below 0x10000.
    poke32(acpi().fadt() + FADT_PM1A_EVENT_OFFSET, 0xFFCF);
    EXPECT_EQ(GetPm1EventPort(), 0xFFCF);
}

// A board without ACPI tables: no event block, so nothing waits and no port
// is read.
void bootBoardWithoutAcpi(const char *kernel32)
{
    std::string path = testing::TempDir() + "no-acpi.json";
    std::ofstream(path) << R"({"board": {"name": "no ACPI"}, "kernel32": )" << kernel32 << "}";
    char error[256];
    ASSERT_EQ(ZlsimBoot(path.c_str(), error, sizeof error), 1) << error;
}

TEST(GlobalLock, WithoutAFadtFailsAtOnce)
{
    for (const char *kernel32 :
         {R"({"getSystemFirmwareTable": true})", R"({"getSystemFirmwareTable": false})"}) {
        SCOPED_TRACE(kernel32);
        bootBoardWithoutAcpi(kernel32);
        uint64_t start = board().clock().now();
        EXPECT_EQ(AcquireGlobalLock(3000), 0u);
        EXPECT_LT(board().clock().now() - start, 1000u);
        EXPECT_TRUE(board().accessLog().ofKind(sim::AccessKind::PortRead).empty());
        ReleaseGlobalLock();
        EXPECT_TRUE(portWrites().empty());
        EXPECT_TRUE(noMappingLeft());
    }
}

} // namespace
