// The overclocking mailbox's handshake and records over the simulated
// processor's mailbox on MSR 0x150.
#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/oc_mailbox.h"
#include "sim/devices/OcMailbox.h"

namespace {

using namespace platformtest;
using sim::OcMailbox;

OcMailbox &model()
{
    return board().component<OcMailbox>(OcMailbox::kComponentName);
}
size_t mailboxReads()
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::MsrRead))
        n += r.address == MSR_OC_MAILBOX;
    return n;
}

TEST(OcMailbox, TransactionRunsTheCommandAndDeliversTheReply)
{
    board().accessLog().clear();
    uint64_t start = now();
    uint32_t data = 0;
    uint32_t completion = 0xEE;
    EXPECT_EQ(OcMailboxRead(OcCommandWord(OC_CMD_READ_VF, OC_DOMAIN_CORE), &data, &completion),
              OC_MAILBOX_DONE);
    EXPECT_EQ(completion, 0u);
    EXPECT_EQ(data, model().vf(OC_DOMAIN_CORE)->word());

    ASSERT_EQ(model().log().size(), 1u);
    EXPECT_EQ(model().log()[0].request, uint64_t(0x80000010) << 32);
    // Ready at once, then busy for the model's polls, then the two replies
    // 10 ms apart; a 1 ms wait after every ready poll.
    const size_t polls = 1 + model().busyPolls() + 1;
    EXPECT_EQ(mailboxReads(), polls + 2);
    EXPECT_GE(now() - start, (polls + OC_MAILBOX_SETTLE_MS) * 1000);
    EXPECT_LT(now() - start, (2 * polls + OC_MAILBOX_SETTLE_MS + 2) * 1000);
}

TEST(OcMailbox, MailboxBusyBeyondItsPollsFailsButTheRequestIsWritten)
{
    model().setBusyPolls(5000);
    uint32_t data = 0;
    uint32_t completion = 0;
    // The first transaction finds the mailbox ready; the second finds it
    // still busy with the first after a thousand polls.
    EXPECT_EQ(OcMailboxRead(OcCommandWord(OC_CMD_GET_FIVR), &data, &completion), OC_MAILBOX_DONE);
    uint64_t start = now();
    EXPECT_EQ(OcMailboxWrite(OcCommandWord(OC_CMD_SET_FIVR), 0x4, &completion), OC_MAILBOX_BUSY_TIMEOUT);
    EXPECT_GE(now() - start, OC_MAILBOX_READY_POLLS * 1000u);
    // It reached the processor, which was still busy and dropped it.
    bool written = false;
    for (const OcMailbox::Command &c : model().log())
        written = written || (c.request == (uint64_t(0x80000015) << 32 | 0x4) && c.dropped);
    EXPECT_TRUE(written);
}

TEST(OcMailbox, ReadBacksThatDisagreeDeliverNothing)
{
    model().setReadBacks(OcMailbox::ReadBacks::BothHalvesDisagree);
    uint32_t data = 0x12345678;
    uint32_t completion = 0xEE;
    EXPECT_EQ(OcMailboxRead(OcCommandWord(OC_CMD_READ_VF, OC_DOMAIN_RING), &data, &completion),
              OC_MAILBOX_DISAGREED);
    EXPECT_EQ(data, 0x12345678u);
    EXPECT_EQ(completion, 0xEEu);

    // Replies that differ in one half only still count.
    model().setReadBacks(OcMailbox::ReadBacks::DataWordDisagrees);
    EXPECT_EQ(OcMailboxRead(OcCommandWord(OC_CMD_READ_VF, OC_DOMAIN_RING), &data, &completion),
              OC_MAILBOX_DONE);
    EXPECT_EQ(completion, 0u);
}

TEST(OcMailbox, VfSettingsGoOutAndComeBackInMillivolts)
{
    uint32_t completion = 0xEE;
    VfItem written = {{0x2D, 1, 1000, -50}, 0, OC_DOMAIN_CORE};
    EXPECT_EQ(WriteVfItem(written, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(completion, 0u);
    std::optional<OcMailbox::VfSettings> held = model().vf(OC_DOMAIN_CORE);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->maxOcRatio, 0x2D);
    EXPECT_EQ(held->voltageTarget, 0x400);
    EXPECT_EQ(held->voltageTargetMode, 1);
    EXPECT_EQ(held->voltageOffset, -51); // 0x7CD in the 11-bit field

    VfItem read = {{0xEE, 0xEE, 0xEEEE, 0x7EEE}, 0, OC_DOMAIN_CORE};
    EXPECT_EQ(ReadVfItem(&read, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(read.VfSettings.MaxOcRatio, 0x2D);
    EXPECT_EQ(read.VfSettings.VoltageTargetMode, 1);
    EXPECT_EQ(read.VfSettings.VoltageTarget, 1000);
    EXPECT_EQ(read.VfSettings.VoltageOffset, -50);
    EXPECT_EQ(read.DomainId, OC_DOMAIN_CORE);
}

TEST(OcMailbox, CapabilityAndFivrConfiguration)
{
    uint32_t completion = 0xEE;
    OcCapability capability = {0, 0, 0, 0, OC_DOMAIN_CORE};
    EXPECT_EQ(GetOcCapability(&capability, &completion), OC_MAILBOX_DONE);
    const OcMailbox::Domain &core = model().domains().at(OC_DOMAIN_CORE);
    EXPECT_EQ(capability.MaxRatio, core.maxRatio);
    EXPECT_EQ(capability.RatioOcSupported, core.ratioOcSupported ? 1 : 0);
    EXPECT_EQ(capability.Flag9, core.voltageTargetSupported ? 1 : 0);
    EXPECT_EQ(capability.Flag10, core.voltageOffsetSupported ? 1 : 0);
    EXPECT_EQ(capability.DomainId, OC_DOMAIN_CORE);

    EXPECT_EQ(SetFivrConfig(FivrConfig{1, 1}, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(model().fivrConfig(), 0xCu);
    FivrConfig fivr = {0, 0};
    EXPECT_EQ(GetFivrConfig(&fivr, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(fivr.FirstFlag, 1);
    EXPECT_EQ(fivr.SecondFlag, 1);
}

// A refused request leaves the caller's record as it was.
TEST(OcMailbox, RefusedRequestsLeaveTheRecords)
{
    uint32_t completion = 0;
    VfItem read = {{7, 7, 777, 77}, 0, 3}; // no domain 3
    EXPECT_EQ(ReadVfItem(&read, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(completion, OcMailbox::kInvalidDomain);
    EXPECT_EQ(read.VfSettings.MaxOcRatio, 7);
    EXPECT_EQ(read.VfSettings.VoltageTarget, 777);

    OcCapability capability = {9, 9, 9, 9, 3};
    EXPECT_EQ(GetOcCapability(&capability, &completion), OC_MAILBOX_DONE);
    EXPECT_NE(completion, 0u);
    EXPECT_EQ(capability.MaxRatio, 9);

    model().setLocked(true);
    EXPECT_EQ(WriteVfItem(VfItem{{0x30, 0, 1200, 0}, 0, OC_DOMAIN_CORE}, &completion), OC_MAILBOX_DONE);
    EXPECT_EQ(completion, OcMailbox::kLocked);
}

} // namespace
