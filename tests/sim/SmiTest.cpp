/*
 * Drives the simulated board through the zlio calls and checks when a port write raises an SMI,
 * what the handler receives and what the access log keeps. The fixture boots the board and
 * attaches an EchoService for command 0x90; a test then writes a command to port 0xB2, and the
 * service records the call and answers in simulated memory before the write returns. The board
 * behind sim::board() is shared state, so a boot has to come before anything that refers to its
 * memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/SmiHandler.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

// A firmware service in the manner of the variable mailbox: the request's physical address comes
// in ESI; it reads the request and writes its answer into the same block.
class EchoService : public sim::SmiHandler {
  public:
    explicit EchoService(sim::PhysicalMemory &memory) : memory_(memory) {}

    void handleSmi(uint8_t command, sim::SmiRegisters &registers) override
    {
        commands.push_back(command);
        // The copy is taken before EAX is cleared below, so a test can compare it with the values
        // that went in.
        seen.push_back(registers);
        uint32_t request = registers.value[sim::SmiRegisters::kEsi];
        std::optional<uint32_t> word = memory_.read<uint32_t>(request);
        // A request of 0x12345678 gets the answer 0xEDCBA987 four bytes further on; a request that
        // cannot be read gets none.
        if (word)
            memory_.write<uint32_t>(request + 4, ~*word);
        registers.value[sim::SmiRegisters::kEax] = 0;
    }

    std::vector<uint8_t> commands;
    std::vector<sim::SmiRegisters> seen;

  private:
    sim::PhysicalMemory &memory_;
};

class SmiTest : public testing::Test {
  protected:
    void SetUp() override { sim::board().smi().attach(0x90, service); }

    // The board is booted before the service that refers to its memory is made.
    bool booted = (sim::boot(simtest::smallProfile()), true);
    EchoService service{sim::board().memory()};
};

TEST_F(SmiTest, SetPortValRegDispatchesWithTheRegisterBlockAndReturnsAfterTheHandler)
{
    HANDLE handle = nullptr;
    auto *request = static_cast<uint32_t *>(MapPhysToLin(0x7FD00000, 0x1000, &handle));
    ASSERT_NE(request, nullptr);
    request[0] = 0x12345678;

    ZlioRegs regs = {{0x90, 0x11, 0x22, 0x33, 0x7FD00000, 0x55, 0x66}};
    EXPECT_NE(SetPortValReg(0xB2, 0x90, 1, regs), 0u);

    ASSERT_EQ(service.commands, std::vector<uint8_t>{0x90});
    sim::SmiRegisters expected;
    for (int i = 0; i < 7; i++)
        expected.value[i] = regs.v[i];
    EXPECT_EQ(service.seen[0], expected);
    // The handler's answer is in the mapped block when the port write returns.
    EXPECT_EQ(request[1], 0xEDCBA987u);
    EXPECT_EQ(UnmapPhysicalMemory(handle, request), 1u);

    // The log shows the write, then the SMI it raised.
    auto log = sim::board().accessLog().filter([](const sim::AccessRecord &r) {
        return r.kind == sim::AccessKind::PortWrite || r.kind == sim::AccessKind::Smi;
    });
    // Only port writes and SMIs pass the filter, so other records cannot shift the indexes used
    // below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, sim::AccessKind::PortWrite);
    EXPECT_EQ(log[1].kind, sim::AccessKind::Smi);
    EXPECT_EQ(log[1].address, 0x90u);
    EXPECT_EQ(log[1].registers, expected);
}

TEST_F(SmiTest, PlainSetPortValRaisesTheSmiWithClearedRegisters)
{
    EXPECT_NE(SetPortVal(0xB2, 0x90, 1), 0u);
    ASSERT_EQ(service.seen.size(), 1u);
    EXPECT_EQ(service.seen[0], sim::SmiRegisters{});
}

TEST_F(SmiTest, CommandWithoutHandlerIsLoggedAndDoesNothing)
{
    ZlioRegs regs = {{1, 2, 3, 4, 5, 6, 7}};
    // Nothing is attached for 0x21, yet the write itself still succeeds; the failure shows only as
    // ok being false in the log.
    EXPECT_NE(SetPortValReg(0xB2, 0x21, 1, regs), 0u);
    EXPECT_TRUE(service.commands.empty());
    auto smis = sim::board().accessLog().ofKind(sim::AccessKind::Smi);
    ASSERT_EQ(smis.size(), 1u);
    EXPECT_FALSE(smis[0].ok);
    EXPECT_EQ(smis[0].address, 0x21u);
}

TEST_F(SmiTest, RegistersOnAnotherPortRaiseNothing)
{
    ZlioRegs regs = {{0x90, 0, 0, 0, 0x7FD00000, 0, 0}};
    // Command 0x90 has a handler, so it is the port alone that keeps it from running.
    SetPortValReg(0xB3, 0x90, 1, regs);
    EXPECT_TRUE(service.commands.empty());
    EXPECT_TRUE(sim::board().accessLog().ofKind(sim::AccessKind::Smi).empty());
}

TEST_F(SmiTest, SecondHandlerForACommandIsRejected)
{
    EchoService other{sim::board().memory()};
    EXPECT_THROW(sim::board().smi().attach(0x90, other), sim::BoardError);
}

TEST(SmiCommandPortProfile, PortComesFromTheProfile)
{
    sim::Json profile = simtest::smallProfile();
    // Changed before the boot, since the board is built from this profile; 0xB2 then raises
    // nothing.
    profile["chipset"]["smiCommandPort"] = "0xB0";
    sim::boot(profile);
    EchoService service{sim::board().memory()};
    sim::board().smi().attach(0x90, service);
    SetPortVal(0xB2, 0x90, 1);
    EXPECT_TRUE(service.commands.empty());
    SetPortVal(0xB0, 0x90, 1);
    EXPECT_EQ(service.commands.size(), 1u);
}

} // namespace
