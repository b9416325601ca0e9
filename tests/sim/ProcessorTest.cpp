// The MSR file and CPUID as the driver reaches them.
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

// The ZLIO calls take no board: they work on the one that sim::boot installs and sim::board()
// returns. Booting before each test replaces it, so MSR writes, hooks and log records start
// afresh.
class ProcessorTest : public testing::Test {
  protected:
    void SetUp() override { sim::boot(simtest::smallProfile()); }
};

TEST_F(ProcessorTest, SeededMsrReadsAndWritesLowDoubleWordFirst)
{
    uint32_t halves[2] = {0, 0};
    // Two 32-bit halves stand in for the 64-bit value to show the order in memory: MSR 0x1AD holds
    // 0x393939393A3A3C3C and its low half comes first.
    ASSERT_EQ(ZLIO_ReadMSR(0x1AD, reinterpret_cast<uint64_t *>(halves)), 1u);
    EXPECT_EQ(halves[0], 0x3A3A3C3Cu);
    EXPECT_EQ(halves[1], 0x39393939u);

    uint64_t value = 0x0000004000850089; // turbo disabled (bit 38)
    ASSERT_NE(ZLIO_WriteMSR(0x1A0, &value), 0u);
    // Read from the MSR file directly, so the check does not lean on the driver's own read path.
    EXPECT_EQ(*sim::board().msrs().read(0x1A0), value);
}

TEST_F(ProcessorTest, UnknownMsrIsAGeneralProtectionFault)
{
    // A recognisable pattern, to show that a failed read leaves the caller's buffer alone.
    uint64_t value = 0x1122334455667788;
    EXPECT_EQ(ZLIO_ReadMSR(0x199, &value), 0u);
    EXPECT_EQ(value, 0x1122334455667788u);
    EXPECT_EQ(ZLIO_WriteMSR(0x199, &value), 0u);
    // The refused write must not create the register.
    EXPECT_FALSE(sim::board().msrs().exists(0x199));

    auto log = sim::board().accessLog().filter([](const sim::AccessRecord &r) {
        return r.kind == sim::AccessKind::MsrRead || r.kind == sim::AccessKind::MsrWrite;
    });
    // One record for the read and one for the write; asking exists() adds none.
    ASSERT_EQ(log.size(), 2u);
    for (const sim::AccessRecord &r : log) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.address, 0x199u);
        EXPECT_NE(r.note.find("#GP"), std::string::npos);
    }
}

// An MSR whose writes are checked, as a later mailbox model's would be.
class ReadOnlyMsr : public sim::MsrHook {
  public:
    // Differs from the seeded value of 0x1AD, so the test can tell that the hook answered and not
    // the stored register.
    std::optional<uint64_t> readMsr(uint32_t) override { return 0x42; }
    // Returning false refuses the write, which the caller sees as 0 from ZLIO_WriteMSR. The value
    // is kept to prove that it got this far.
    bool writeMsr(uint32_t, uint64_t value) override
    {
        lastRefused = value;
        return false;
    }
    uint64_t lastRefused = 0;
};

TEST_F(ProcessorTest, HookedMsrDecidesItsOwnBehaviour)
{
    ReadOnlyMsr hook;
    sim::board().msrs().attach(0x1AD, hook);
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(0x1AD, &value), 1u);
    EXPECT_EQ(value, 0x42u);
    value = 7;
    EXPECT_EQ(ZLIO_WriteMSR(0x1AD, &value), 0u);
    EXPECT_EQ(hook.lastRefused, 7u);
    // An MSR takes one hook; a second attach throws, even with the same object.
    EXPECT_THROW(sim::board().msrs().attach(0x1AD, hook), sim::BoardError);
}

TEST_F(ProcessorTest, CpuidAnswersDeclaredLeavesAndZerosOtherwise)
{
    struct Case {
        uint32_t leaf, subleaf;
        std::array<uint32_t, 4> expected;
        bool declared;
    } cases[] = {
        {0, 0, {0x20, 0x756E6547, 0x6C65746E, 0x49656E69}, true},
        {0, 5, {0x20, 0x756E6547, 0x6C65746E, 0x49656E69}, true}, // leaf 0 ignores ECX
        {7, 0, {1, 2, 3, 4}, true},
        {7, 1, {5, 6, 7, 8}, true},
        {7, 2, {0, 0, 0, 0}, false},
        {0x1A, 0, {0, 0, 0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.leaf << "/" << c.subleaf);
        sim::board().accessLog().clear();
        // Filled with nines so that the zeros of an undeclared leaf must come from the call.
        uint32_t regs[4] = {9, 9, 9, 9};
        ZlioCpuid(c.leaf, c.subleaf, regs);
        EXPECT_EQ((std::array<uint32_t, 4>{regs[0], regs[1], regs[2], regs[3]}), c.expected);
        auto log = sim::board().accessLog().ofKind(sim::AccessKind::Cpuid);
        ASSERT_EQ(log.size(), 1u);
        // Leaf 7 has subleaves 0 and 1 only, so subleaf 2 counts as unclaimed although the leaf
        // itself is known.
        EXPECT_EQ(log[0].unclaimed, !c.declared);
    }
}

TEST(DefaultProcessor, ReportsAnUnlockedTurboCapableProcessor)
{
    auto board = sim::Board::fromDefault();
    // Turbo ratio limits programmable (0xCE bit 28), all overclocking bins (0x194 bits 19:17),
    // turbo not disabled (0x1A0 bit 38), turbo available (CPUID 6 EAX bit 1).
    EXPECT_NE(*board->msrs().read(0xCE) & (uint64_t(1) << 28), 0u);
    EXPECT_EQ((*board->msrs().read(0x194) >> 17) & 7, 7u);
    EXPECT_EQ(*board->msrs().read(0x1A0) & (uint64_t(1) << 38), 0u);
    // The four registers come in the order EAX, EBX, ECX, EDX, so index 0 is EAX.
    EXPECT_NE((*board->cpuid().query(6, 0))[0] & 2, 0u);
    EXPECT_TRUE(board->msrs().exists(0x650));
    auto vendor = *board->cpuid().query(0, 0);
    char text[13] = {};
    // CPUID spreads the vendor name over EBX, EDX and ECX in that order, hence the indices 1, 3,
    // 2. The thirteenth byte of text stays zero and ends the string.
    std::memcpy(text, &vendor[1], 4);
    std::memcpy(text + 4, &vendor[3], 4);
    std::memcpy(text + 8, &vendor[2], 4);
    EXPECT_STREQ(text, "GenuineIntel");
}

} // namespace
