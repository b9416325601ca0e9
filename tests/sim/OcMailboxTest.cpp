// The processor's overclocking mailbox on MSR 0x150 as the plug-in drives it through ZLIO: write a
// request with the run bit, poll until bit 63 clears (sleeping 1 ms after every poll), read the
// reply, sleep 10 ms and read it again. Also the board profiles of other processors, each booted and
// read the way the CPU items read the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/OcMailbox.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

using sim::Json;
using sim::OcMailbox;

constexpr uint32_t kMsr = 0x150;
// Set in a request to start it. It reads back as set while the mailbox is busy and clear once the
// reply is there.
constexpr uint64_t kRun = uint64_t(1) << 63;
constexpr uint32_t kReadyPolls = 1000;
constexpr uint32_t kBusyTimeout = 0x80000012;
constexpr uint32_t kDisagreed = 0x80000002;

// VF word fields: ratio 7:0, target 19:8 (1/1024 V), mode 20, offset 31:21 (11-bit two's complement).
constexpr uint32_t vfWord(uint32_t ratio, uint32_t target, uint32_t mode, uint32_t offsetField)
{
    // The arguments are not masked, so one too large for its field would spill into the next.
    // vfWord(62, 0x400, 1, 0x7CD) gives 0x3E | 0x40000 | 0x100000 | 0xF9A00000 = 0xF9B4003E.
    return ratio | target << 8 | mode << 20 | offsetField << 21;
}

// Puts the data in bits 31:0, the command in 39:32, param1 (the domain, for the VF commands) in
// 47:40 and param2 in 55:48. Bits 62:56 stay zero, as the mailbox refuses a request that sets one.
// The fields are widened before shifting because they would otherwise be shifted as 32-bit ints.
uint64_t request(uint8_t command, uint8_t param1, uint8_t param2, uint32_t data)
{
    return kRun | uint64_t(command) << 32 | uint64_t(param1) << 40 | uint64_t(param2) << 48 | data;
}

uint64_t readMailbox()
{
    uint64_t value = 0;
    // EXPECT and not ASSERT, since ASSERT returns without a value and so works in void functions
    // alone. A failed read is reported and the test goes on.
    EXPECT_EQ(ZLIO_ReadMSR(kMsr, &value), 1u);
    return value;
}

void writeMailbox(uint64_t value)
{
    EXPECT_NE(ZLIO_WriteMSR(kMsr, &value), 0u);
}

// The plug-in's side of one transaction.
struct Transaction {
    // 0 when the reply can be used, otherwise the code of the ready wait or of the disagreement.
    uint32_t result = 0;
    uint32_t completion = 0xEEEEEEEE; // untouched when the read-backs disagree
    uint32_t data = 0xEEEEEEEE;
};

// Each poll is itself a read that uses up one of the mailbox's busy polls, so being ready depends
// on how often it is read. The sleep also follows the poll that finds it idle, so even a wait that
// succeeds at once takes 1 ms of simulated time.
uint32_t waitReady()
{
    for (uint32_t poll = 0; poll < kReadyPolls; poll++) {
        bool busy = (readMailbox() & kRun) != 0;
        Sleep(1);
        if (!busy)
            return 0;
    }
    return kBusyTimeout;
}

// Runs one command from start to end. The wait before the write matters, because a request written
// while another is running is dropped. With the default arguments the data word is 0, which the
// AVX offset command takes as a read.
Transaction transact(uint8_t command, uint8_t param1 = 0, uint8_t param2 = 0, uint32_t data = 0)
{
    Transaction t;
    t.result = waitReady();
    writeMailbox(request(command, param1, param2, data));
    waitReady();
    uint64_t first = readMailbox();
    Sleep(10);
    uint64_t second = readMailbox();
    // Both halves have to differ. If the data word alone changes between the two reads, the first
    // read is taken as the reply.
    if (uint32_t(first) != uint32_t(second) && (first >> 32) != (second >> 32)) {
        t.result = kDisagreed;
        return t;
    }
    // The reply carries its completion code in bits 39:32, where the request had the command.
    t.completion = uint8_t(first >> 32);
    t.data = uint32_t(first);
    return t;
}

// An empty section is enough to give the processor a mailbox with default settings; without the
// key there is none.
Json mailboxProfile(const Json &section = Json::object())
{
    Json profile = simtest::smallProfile();
    profile["ocMailbox"] = section;
    return profile;
}

OcMailbox &mailbox()
{
    return sim::board().component<OcMailbox>(OcMailbox::kComponentName);
}

TEST(OcMailboxHandshake, BusyForTheConfiguredPollsThenTheReply)
{
    for (uint32_t polls : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(polls);
        sim::boot(mailboxProfile({{"busyPolls", polls}}));
        EXPECT_EQ(readMailbox() & kRun, 0u) << "idle after reset";

        uint64_t req = request(OcMailbox::kReadVf, 0, 0, 0);
        // The next reads, as many as busyPolls says, return this very word with its run bit, and
        // the one after them returns the reply. With 0 the first read already has it.
        writeMailbox(req);
        for (uint32_t i = 0; i < polls; i++)
            EXPECT_EQ(readMailbox(), req) << "busy read " << i << " answers the request as written";
        // Ratio 60, no target, no offset: the cores' settings at boot.
        EXPECT_EQ(readMailbox(), uint64_t(60));
        EXPECT_EQ(readMailbox(), uint64_t(60)) << "a completed reply stays";

        // Reading the finished reply a second time adds nothing to the log.
        ASSERT_EQ(mailbox().log().size(), 1u);
        EXPECT_EQ(mailbox().log()[0].command, OcMailbox::kReadVf);
        EXPECT_FALSE(mailbox().log()[0].dropped);
    }
}

TEST(OcMailboxHandshake, RequestWrittenWhileBusyIsDropped)
{
    sim::boot(mailboxProfile({{"busyPolls", 3}}));
    writeMailbox(request(OcMailbox::kReadVf, 0, 0, 0));
    // The first of three busy reads. The dropped write below does not restart the count: two more
    // reads use it up and the fourth gives the reply.
    readMailbox();
    writeMailbox(request(OcMailbox::kWriteVf, 0, 0, vfWord(50, 0, 0, 0)));
    readMailbox();
    readMailbox();
    EXPECT_EQ(readMailbox(), uint64_t(60)) << "the first command's reply";
    EXPECT_EQ(mailbox().vf(0)->maxOcRatio, 60) << "the dropped write never ran";
    ASSERT_EQ(mailbox().log().size(), 2u);
    // An entry is logged when its request is dropped or run, not when it is written, so the
    // dropped write comes ahead of the read that was sent before it.
    EXPECT_TRUE(mailbox().log()[0].dropped);
    EXPECT_EQ(mailbox().log()[0].command, OcMailbox::kWriteVf);
    EXPECT_FALSE(mailbox().log()[1].dropped);
}

TEST(OcMailboxHandshake, LongBusyOutlastsTheThousandPollWaitAndStillCompletes)
{
    // The first wait uses 1000 of the 1500 busy reads and gives up; the second uses the other 500
    // and finds the reply on its 501st poll.
    sim::boot(mailboxProfile({{"busyPolls", 1500}}));
    writeMailbox(request(OcMailbox::kWriteVf, 2, 0, vfWord(50, 0, 0, 0)));
    uint64_t start = sim::board().clock().now();
    EXPECT_EQ(waitReady(), kBusyTimeout);
    EXPECT_GE(sim::board().clock().now() - start, 1000u * 1000u) << "1000 polls, 1 ms each";
    // A command takes effect when its busy time ends, so the ratio changes during the second wait.
    EXPECT_EQ(mailbox().vf(2)->maxOcRatio, 49) << "not run while still busy";
    EXPECT_EQ(waitReady(), 0u);
    EXPECT_EQ(mailbox().vf(2)->maxOcRatio, 50);
}

// Each test starts from a newly booted mailbox with default settings, so the values one test
// writes do not reach the next.
class OcMailboxCommands : public testing::Test {
  protected:
    void SetUp() override { sim::boot(mailboxProfile()); }
};

TEST_F(OcMailboxCommands, VfSettingsWrittenAreReadBackPerDomain)
{
    // The expected offset is the sign-extended field: 0x7CD is 1997, and 1997 - 2048 = -51 steps
    // of 1/1024 V, about -50 mV. Likewise 0x401 gives 1025 - 2048 = -1023, and 0x7FF gives -1.
    struct Case {
        uint8_t domain;
        uint32_t word;
        OcMailbox::VfSettings expected;
    } cases[] = {
        // 1000 mV override target, -50 mV offset (field 0x7CD), ratio 62.
        {0, vfWord(62, 0x400, 1, 0x7CD), {62, 0x400, 1, -51}},
        {1, vfWord(40, 0, 0, 0x033), {40, 0, 0, 51}},
        // 1920 mV adaptive target, offset -999 mV (field 0x401).
        {2, vfWord(55, 0x7AE, 0, 0x401), {55, 0x7AE, 0, -1023}},
        {4, vfWord(0, 0x100, 1, 0x3FF), {0, 0x100, 1, 1023}},
        {5, vfWord(48, 0, 0, 0x7FF), {48, 0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.domain));
        Transaction w = transact(OcMailbox::kWriteVf, c.domain, 0, c.word);
        EXPECT_EQ(w.result, 0u);
        EXPECT_EQ(w.completion, OcMailbox::kDone);
        Transaction r = transact(OcMailbox::kReadVf, c.domain);
        EXPECT_EQ(r.completion, OcMailbox::kDone);
        EXPECT_EQ(r.data, c.word);
        // The read-back word alone would not show a wrong sign, so the decoded settings are
        // compared too.
        EXPECT_EQ(mailbox().vf(c.domain), c.expected);
    }
    // Each domain kept its own settings.
    for (const Case &c : cases)
        EXPECT_EQ(transact(OcMailbox::kReadVf, c.domain).data, c.word) << int(c.domain);
}

TEST_F(OcMailboxCommands, CapabilityPerDomain)
{
    // The low byte is the domain's highest ratio; bit 8 stands for ratio overclocking, bit 9 for
    // voltage targets and bit 10 for offsets. For the cores that is 0x55 | 0x700 = 0x755.
    struct Case {
        uint8_t domain;
        uint32_t completion, data;
    } cases[] = {
        {0, 0, 85 | 0x700}, // ratio overclocking, voltage targets and offsets
        {1, 0, 60 | 0x700}, {2, 0, 80 | 0x700},
        {4, 0, 0x600}, // system agent: voltages only
        {5, 0, 60 | 0x700}, {3, OcMailbox::kInvalidDomain, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.domain));
        Transaction t = transact(OcMailbox::kGetCapability, c.domain);
        EXPECT_EQ(t.completion, c.completion);
        EXPECT_EQ(t.data, c.data);
    }
}

TEST_F(OcMailboxCommands, RefusedRequestsChangeNothing)
{
    // Each request is wrong in one respect, so that the completion code can be traced to it. Ratio
    // 86 is one above the cores' 85, while the cases refused for another reason use ratios of 60
    // or 61, within that limit.
    struct Case {
        const char *what;
        uint64_t request;
        uint8_t completion;
    } cases[] = {
        {"ratio above the domain's highest", request(OcMailbox::kWriteVf, 0, 0, vfWord(86, 0, 0, 0)),
         OcMailbox::kRatioAboveLimit},
        {"ratio on the system agent", request(OcMailbox::kWriteVf, 4, 0, vfWord(10, 0, 0, 0)),
         OcMailbox::kNotSupported},
        {"domain the processor lacks", request(OcMailbox::kWriteVf, 3, 0, vfWord(60, 0, 0, 0)),
         OcMailbox::kInvalidDomain},
        {"sub-index 1", request(OcMailbox::kWriteVf, 0, 1, vfWord(61, 0, 0, 0)), OcMailbox::kInvalidDomain},
        {"FIVR with a domain", request(OcMailbox::kSetFivr, 1, 0, 0x8), OcMailbox::kInvalidDomain},
        {"AVX with a domain", request(OcMailbox::kAvxOffset, 0, 2, 3u << 5), OcMailbox::kInvalidDomain},
        {"unknown command", request(0x33, 0, 0, 0), OcMailbox::kInvalidCommand},
        {"reserved bits 62:56", request(OcMailbox::kWriteVf, 0, 0, vfWord(61, 0, 0, 0)) | uint64_t(1) << 56,
         OcMailbox::kInvalidCommand},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The saved form is compared before and after, so a change to any setting that goes into a
        // profile would show.
        Json before = Json::object();
        mailbox().save(before);
        // ASSERT, because a request written to a busy mailbox would be dropped and the checks
        // below would look at another reply.
        ASSERT_EQ(waitReady(), 0u);
        writeMailbox(c.request);
        ASSERT_EQ(waitReady(), 0u);
        EXPECT_EQ(readMailbox(), uint64_t(c.completion) << 32) << "completion code, data 0";
        Json after = Json::object();
        mailbox().save(after);
        EXPECT_EQ(after, before);
    }
}

TEST_F(OcMailboxCommands, FivrConfigurationAndAvxOffsetWordsKeepWhatIsWritten)
{
    EXPECT_EQ(transact(OcMailbox::kGetFivr).data, 0x4u);
    EXPECT_EQ(transact(OcMailbox::kSetFivr, 0, 0, 0x8).completion, 0u);
    EXPECT_EQ(transact(OcMailbox::kGetFivr).data, 0x8u);

    // Bits 9:5 are the offset; the other bits are kept as written.
    Transaction write = transact(OcMailbox::kAvxOffset, 0, 0, 0x80000000 | 3u << 5);
    EXPECT_EQ(write.completion, 0u);
    // 3 << 5 is 0x60, and bits 9:5 of the written word give 3 back; bit 31 plays no part in the
    // offset.
    EXPECT_EQ(mailbox().avxOffset(), 3);
    Transaction read = transact(OcMailbox::kAvxOffset);
    EXPECT_EQ(read.completion, 0u);
    EXPECT_EQ(read.data, 0x80000000 | 3u << 5);
    // Offset 0 with the other bits kept is a write; an all-zero word is a read.
    EXPECT_EQ(transact(OcMailbox::kAvxOffset, 0, 0, 0x80000000).data, 0x80000000u);
    // The offset went from 3 to 0, so the word counted as a write although its offset field was
    // zero.
    EXPECT_EQ(mailbox().avxOffset(), 0);
    sim::boot(mailboxProfile({{"avxOffset", 3}}));
    // A zero word leaves the configured offset alone and returns it as 3 << 5 = 0x60.
    EXPECT_EQ(transact(OcMailbox::kAvxOffset, 0, 0, 0).data, 3u << 5);
    EXPECT_EQ(mailbox().avxOffset(), 3);
}

TEST(OcMailboxReadBacks, DisagreeingReadBacksInBothHalvesOrTheDataWordOnly)
{
    sim::boot(mailboxProfile({{"readBacksDisagree", true}}));
    Transaction t = transact(OcMailbox::kWriteVf, 0, 0, vfWord(58, 0, 0, 0x7CD));
    EXPECT_EQ(t.result, kDisagreed);
    // The disagreement ends the transaction before the reply is unpacked, so the initial filler is
    // still there.
    EXPECT_EQ(t.completion, 0xEEEEEEEEu);
    EXPECT_EQ(mailbox().vf(0)->maxOcRatio, 58) << "the command itself ran";
    EXPECT_EQ(transact(OcMailbox::kReadVf).result, kDisagreed);
    // The two reads after the ready poll never agree, the busy bit stays clear.
    uint64_t a = readMailbox(), b = readMailbox(), c = readMailbox();
    EXPECT_NE(uint32_t(a), uint32_t(b));
    EXPECT_NE(a >> 32, b >> 32);
    // The replies alternate between two values, so the third read equals the first while
    // neighbouring reads differ.
    EXPECT_EQ(a, c);
    EXPECT_EQ((a | b) & kRun, 0u);

    sim::boot(mailboxProfile({{"readBacksDisagree", "dataWord"}}));
    a = readMailbox();
    b = readMailbox();
    EXPECT_NE(uint32_t(a), uint32_t(b));
    EXPECT_EQ(a >> 32, b >> 32);
    // The upper halves agree, so transact takes the first read as a valid reply.
    EXPECT_EQ(transact(OcMailbox::kReadVf).result, 0u) << "only both halves differing is a disagreement";
}

TEST(OcMailboxProfile, SettingsLastIntoTheSavedProfile)
{
    sim::boot(mailboxProfile({{"busyPolls", 1}}));
    transact(OcMailbox::kWriteVf, 2, 0, vfWord(45, 0x300, 1, 0x7F0));
    // A new mailbox has 0x4 here, so reading 0 after the second boot proves the value came from
    // the saved profile and not from the default.
    transact(OcMailbox::kSetFivr, 0, 0, 0);
    transact(OcMailbox::kAvxOffset, 0, 0, 5u << 5);
    Json saved = sim::board().profile();
    sim::boot(saved);
    // The offset field 0x7F0 is 2032, and 2032 - 2048 = -16.
    EXPECT_EQ(mailbox().vf(2), (OcMailbox::VfSettings{45, 0x300, 1, -16}));
    EXPECT_EQ(mailbox().fivrConfig(), 0u);
    EXPECT_EQ(mailbox().avxOffset(), 5);
    EXPECT_EQ(mailbox().busyPolls(), 1u);
}

TEST(OcMailboxProfile, BadSectionsAreRejectedWithTheKey)
{
    // The keys are unknown, misspelt in case or out of range: -1025 is one below what 11 signed
    // bits hold, and 4096 one above 12 bits. "0" and "0x0" name the same domain twice, and 0x20 is
    // bit 5, which belongs to the AVX offset in bits 9:5 and not to the other bits.
    struct Case {
        Json section;
        const char *key;
    } cases[] = {
        {{{"busyPoll", 2}}, "ocMailbox.busyPoll"},
        {{{"readBacksDisagree", "sometimes"}}, "ocMailbox.readBacksDisagree"},
        {{{"domains", {{"0", {{"voltageOffset", -1025}}}}}}, "ocMailbox.domains.0.voltageOffset"},
        {{{"domains", {{"0", {{"voltageTarget", 4096}}}}}}, "ocMailbox.domains.0.voltageTarget"},
        {{{"domains", {{"0", {{"maxratio", 4}}}}}}, "ocMailbox.domains.0.maxratio"},
        {{{"domains", {{"0", Json::object()}, {"0x0", Json::object()}}}}, "ocMailbox.domains.0x0"},
        {{{"avxOtherBits", "0x20"}}, "ocMailbox.avxOtherBits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section.dump());
        try {
            // Caught by hand and not with EXPECT_THROW because the message has to name the
            // offending key. Reaching the next line means the section was taken.
            sim::BoardBuilder::build(mailboxProfile(c.section), "p", "");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("key ") + c.key), std::string::npos) << e.what();
        }
    }
    Json seeded = mailboxProfile();
    // The mailbox answers this MSR itself, so a plain value for the same number is refused.
    seeded["msrs"]["0x150"] = 0;
    EXPECT_THROW(sim::BoardBuilder::build(seeded, "p", ""), sim::ProfileError);
    // Without the section the processor has no mailbox.
    sim::boot(simtest::smallProfile());
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(kMsr, &value), 0u);
}

// ---- The board profiles of other processors ----

Json readProfile(const std::string &name)
{
    std::ifstream file(std::string(ZL_SIM_PROFILE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return sim::BoardBuilder::parse(text.str(), name);
}

uint64_t msr(uint32_t number)
{
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(number, &value), 1u) << std::hex << number;
    return value;
}

// The cases below fill this by position, so a new field has to be added to each of them in the
// same place.
struct ProcessorView {
    bool ratioLimitsProgrammable; // MSR 0xCE bit 28
    uint64_t overclockingBins;    // MSR 0x194 bits 19:17
    bool turboDisabled;           // MSR 0x1A0 bit 38
    bool turboAvailable;          // CPUID 6 EAX bit 1
    uint8_t eCoreGroups;          // OCMR AP data byte 1
    bool coreRatioOc;             // capability of domain 0, bit 8
    uint32_t l2Completion;        // VF read of domain 5
    uint32_t coreTargetWrite;     // VF write of domain 0 with a voltage target, ratio kept
    uint32_t coreRatioWrite;      // VF write of domain 0 with ratio 62
};

// Goes from registers to mailbox reads and finally mailbox writes. The two writes change the core
// domain when they are accepted, so each view needs a fresh boot.
ProcessorView view()
{
    ProcessorView v{};
    v.ratioLimitsProgrammable = (msr(0xCE) >> 28 & 1) != 0;
    v.overclockingBins = msr(0x194) >> 17 & 7;
    v.turboDisabled = (msr(0x1A0) >> 38 & 1) != 0;
    uint32_t regs[4] = {};
    ZlioCpuid(6, 0, regs);
    v.turboAvailable = (regs[0] & 2) != 0;
    const auto &store = sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
    const sim::UefiVariable *ap = store.find("VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",
                                             *sim::Guid::parse("A3A3B874-7636-4182-BA1E-F52C584494E3"));
    EXPECT_NE(ap, nullptr);
    // 0xEE matches none of the expected group counts, so a missing variable fails the comparison
    // without a null pointer being followed.
    v.eCoreGroups = ap != nullptr ? ap->data().at(1) : 0xEE;
    v.coreRatioOc = (transact(OcMailbox::kGetCapability, 0).data & 0x100) != 0;
    v.l2Completion = transact(OcMailbox::kReadVf, 5).completion;
    uint32_t core = transact(OcMailbox::kReadVf, 0).data;
    // The mask clears the target in bits 19:8 and leaves ratio, mode and offset as read. 0x500 is
    // 1280/1024 V, that is 1.25 V.
    v.coreTargetWrite = transact(OcMailbox::kWriteVf, 0, 0, (core & ~0xFFF00u) | 0x500 << 8).completion;
    // Starts from the word read before the previous write, so this request differs from the boot
    // settings in the ratio alone.
    v.coreRatioWrite = transact(OcMailbox::kWriteVf, 0, 0, (core & ~0xFFu) | 62).completion;
    return v;
}

TEST(BoardProfiles, EachProcessorShowsWhatTheItemsDetect)
{
    // A null file stands for the built-in default, and each variant differs from it in related
    // places: without E-cores the group count is 0 and domain 5 is refused, and with turbo off the
    // MSR bit is set while the CPUID bit is clear.
    struct Case {
        const char *file;
        ProcessorView expected;
    } cases[] = {
        {nullptr, {true, 7, false, true, 4, true, 0, 0, 0}},
        {"locked.json", {false, 0, false, true, 4, false, 0, OcMailbox::kLocked, OcMailbox::kLocked}},
        {"no-ecores.json", {true, 7, false, true, 0, true, OcMailbox::kInvalidDomain, 0, 0}},
        {"turbo-off.json", {true, 7, true, false, 4, true, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "default");
        if (c.file == nullptr)
            sim::boot(Json::parse(std::string(sim::defaultProfileText())), sim::kDefaultProfileSource);
        else
            sim::boot(readProfile(c.file), c.file);
        ProcessorView v = view();
        EXPECT_EQ(v.ratioLimitsProgrammable, c.expected.ratioLimitsProgrammable);
        EXPECT_EQ(v.overclockingBins, c.expected.overclockingBins);
        EXPECT_EQ(v.turboDisabled, c.expected.turboDisabled);
        EXPECT_EQ(v.turboAvailable, c.expected.turboAvailable);
        EXPECT_EQ(v.eCoreGroups, c.expected.eCoreGroups);
        EXPECT_EQ(v.coreRatioOc, c.expected.coreRatioOc);
        EXPECT_EQ(v.l2Completion, c.expected.l2Completion);
        EXPECT_EQ(v.coreTargetWrite, c.expected.coreTargetWrite);
        EXPECT_EQ(v.coreRatioWrite, c.expected.coreRatioWrite);
    }
}

TEST(BoardProfiles, LockedProcessorStillTakesVoltageOffsets)
{
    sim::boot(readProfile("locked.json"), "locked.json");
    // Of the three capability bits just bit 10 is left, which is the one for offsets.
    EXPECT_EQ(transact(OcMailbox::kGetCapability, 2).data & 0x700, 0x400u) << "offsets only";
    // What the plug-in sends on a part that is not fully unlocked: ratio kept, target 0, an offset.
    uint32_t ring = transact(OcMailbox::kReadVf, 2).data;
    // Keeps the ratio byte and clears target and mode. The offset constant is unsigned because
    // 0x7CD << 21 is 0xF9A00000, more than a signed 32-bit int holds.
    uint32_t offsetOnly = (ring & 0xFF) | 0x7CDu << 21;
    EXPECT_EQ(transact(OcMailbox::kWriteVf, 2, 0, offsetOnly).completion, 0u);
    EXPECT_EQ(transact(OcMailbox::kReadVf, 2).data, offsetOnly);
    // Refused because the word is not zero and so asks for a change; the zero word on the next
    // line merely reads.
    EXPECT_EQ(transact(OcMailbox::kAvxOffset, 0, 0, 2u << 5).completion, OcMailbox::kLocked);
    EXPECT_EQ(transact(OcMailbox::kAvxOffset).completion, 0u) << "reads still work";
}

} // namespace
