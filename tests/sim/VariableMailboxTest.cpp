// The BIOS's variable mailbox as the plug-in uses it: a 272-byte request record written at the
// mailbox address, software SMI 0x90 raised through ZLIO's SetPortVal on the SMI command port, and
// the answer read back from the record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "SimTestSupport.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

using sim::Guid;
using sim::Json;
using simtest::kSetupGuid;
using Mailbox = sim::VariableMailbox;
using Outcome = sim::VariableMailbox::Outcome;

// Sends requests through the variable mailbox of a simulated board and checks both the answer and
// what the store holds afterwards. SetUp boots a profile with two variables; a test describes its
// call in a Request, place lays that out as a raw record in board memory, and raise writes 0x90 to
// port 0xB2 and reads the data word back. Effects are checked through setup() and through the
// mailbox's log of requests with their outcomes. All of it goes through the one board behind
// sim::board(), so a record has to be placed after the boot it is meant for and before the SMI.
constexpr uint32_t kMailbox = 0x7FD00000;
constexpr uint32_t kRead = 0x80000006;
constexpr uint32_t kWrite = 0x80000007;
constexpr const char *kOcGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
// Must stay equal to the first "Setup" entry in mailboxProfile. No two bytes are alike, so a wrong
// offset or byte order shows up in the value read.
const std::vector<uint8_t> kSetupData = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};

// Two variables share the name "Setup" and differ in GUID. The second is two bytes long, so a
// lookup by name alone would hit the wrong data or the wrong length.
Json mailboxProfile()
{
    Json profile = simtest::smallProfile();
    profile["variableMailbox"] = {{"address", "0x7FD00000"}};
    profile["uefiVariables"] = Json::parse(R"([
        {"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7,
         "data": "10 21 32 43 54 65 76 87"},
        {"name": "Setup", "guid": "A3A3B874-7636-4182-BA1E-F52C584494E3", "attributes": 7,
         "data": "AA BB"}
    ])");
    return profile;
}

// The defaults make a valid one-byte read at offset 0 of "Setup", so a case names just what it
// changes. Designated initializers must follow the order of the fields here, with guid and name
// last.
struct Request {
    uint32_t offset = 0;
    uint32_t size = 1;
    uint32_t data = 0;
    uint32_t command = kRead;
    const char *guid = kSetupGuid;
    std::u16string name = u"Setup";
};

class VariableMailboxTest : public testing::Test {
  protected:
    void SetUp() override { sim::boot(mailboxProfile()); }

    // Looked up anew on each call because tests boot again partway through; a reference kept from
    // before would belong to the previous board.
    static sim::VariableStore &store()
    {
        return sim::board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
    }
    static Mailbox &mailbox() { return sim::board().component<Mailbox>(Mailbox::kComponentName); }
    static const std::vector<uint8_t> &setup()
    {
        return store().find("Setup", *Guid::parse(kSetupGuid))->data();
    }

    // Writes the record as the plug-in lays it out, with the rest of the 272 bytes filled with `fill`
    // (the plug-in zeroes them; a different fill shows what the handler reads).
    static void place(const Request &r, uint8_t fill = 0)
    {
        // Record layout: offset at 0, size at 4, data at 8, command at 12, GUID at 16, and from 32
        // the name as 120 UTF-16 units, which ends at 32 + 240 = 272.
        std::array<uint8_t, Mailbox::kRequestSize> record;
        record.fill(fill);
        const uint32_t words[] = {r.offset, r.size, r.data, r.command};
        std::memcpy(record.data(), words, sizeof words);
        std::memcpy(record.data() + 16, Guid::parse(r.guid)->bytes().data(), 16);
        std::size_t units = std::min<std::size_t>(r.name.size(), 120);
        for (std::size_t i = 0; i < units; i++) {
            record[32 + 2 * i] = uint8_t(r.name[i]);
            record[33 + 2 * i] = uint8_t(r.name[i] >> 8);
        }
        // "Setup" takes bytes 32 to 41 and its terminator 42 and 43; what follows keeps the fill.
        // A name of 120 units reaches byte 271 and leaves no room for a terminator, which is how
        // the unterminated case is made.
        if (units < 120)
            record[32 + 2 * units] = record[33 + 2 * units] = 0;
        // ASSERT_TRUE needs a function returning void, and it leaves place alone: raise would
        // still go on to the SMI after a failure here.
        ASSERT_TRUE(sim::board().memory().writeBytes(kMailbox, record));
    }

    // The data word after the SMI.
    static uint32_t raise(const Request &r, uint8_t fill = 0)
    {
        place(r, fill);
        EXPECT_NE(SetPortVal(0xB2, 0x90, 1), 0u);
        return *sim::board().memory().read<uint32_t>(kMailbox + 8);
    }
};

TEST_F(VariableMailboxTest, ReadReturnsTheFieldLittleEndianInTheWholeDataWord)
{
    // Each byte of the field moves up by its place: offset 1, size 2 covers 0x21 and 0x32 and
    // gives 0x3221. Bytes beyond the size come back as zero, not as the 0xDEADBEEF put there
    // before the call.
    struct Case {
        uint32_t offset;
        uint32_t size;
        uint32_t expected;
    } cases[] = {
        {0, 1, 0x10},       {5, 1, 0x65},       {1, 2, 0x3221},   {6, 2, 0x8776},
        {0, 4, 0x43322110}, {4, 4, 0x87766554}, {5, 3, 0x877665}, // three bytes, as wide as the data word
                                                                  // allows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        // Whatever the caller left in the data word is replaced, not merged.
        EXPECT_EQ(raise({.offset = c.offset, .size = c.size, .data = 0xDEADBEEF}, 0xCC), c.expected);
        EXPECT_EQ(mailbox().requests().back().outcome, Outcome::Read);
    }
    EXPECT_EQ(setup(), kSetupData);
    EXPECT_EQ(mailbox().requests().size(), std::size(cases));
}

TEST_F(VariableMailboxTest, WriteStoresOnlyTheLowSizeBytes)
{
    // The data word 0xA1B2C3D4 is stored from its low end, so size 2 at offset 2 puts 0xD4 in byte
    // 2 and 0xC3 in byte 3. The read after the loop relies on the last case: byte 6 is still 0x76
    // and byte 7 is 0xD4, hence 0xD476.
    struct Case {
        uint32_t offset;
        uint32_t size;
        std::vector<uint8_t> expected;
    } cases[] = {
        {2, 1, {0x10, 0x21, 0xD4, 0x43, 0x54, 0x65, 0x76, 0x87}},
        {2, 2, {0x10, 0x21, 0xD4, 0xC3, 0x54, 0x65, 0x76, 0x87}},
        {4, 4, {0x10, 0x21, 0x32, 0x43, 0xD4, 0xC3, 0xB2, 0xA1}},
        {7, 1, {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0xD4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        // A fresh board for each case, since every expected array starts from the unwritten data
        // and would not match with an earlier case's bytes left in.
        sim::boot(mailboxProfile());
        raise({.offset = c.offset, .size = c.size, .data = 0xA1B2C3D4, .command = kWrite});
        EXPECT_EQ(setup(), c.expected);
        EXPECT_EQ(mailbox().requests().back().outcome, Outcome::Written);
        // The variable of the same name under the other GUID is another variable.
        EXPECT_EQ(store().find("Setup", *Guid::parse(kOcGuid))->data(), (std::vector<uint8_t>{0xAA, 0xBB}));
    }
    // A read after the write sees it.
    EXPECT_EQ(raise({.offset = 6, .size = 2}), 0xD476u);
}

TEST_F(VariableMailboxTest, RefusedRequestsAnswerZeroAndStoreNothing)
{
    std::u16string unterminated(120, u'S');
    // The wrapping offset is the one a 32-bit sum would let through: 0xFFFFFFFF + 4 becomes 3,
    // which looks as if it lies within the eight bytes. The short variable's case ends at 1 + 2 =
    // 3, past its own two bytes though well inside the other "Setup".
    struct Case {
        const char *what;
        Request request;
        Outcome outcome;
    } cases[] = {
        {"no such name", {.name = u"Setup2"}, Outcome::NoSuchVariable},
        {"name differs in case", {.name = u"setup"}, Outcome::NoSuchVariable},
        {"no such GUID", {.guid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"}, Outcome::NoSuchVariable},
        {"empty name", {.name = u""}, Outcome::NoSuchVariable},
        {"offset at the end", {.offset = 8, .size = 1}, Outcome::FieldOutsideData},
        {"field across the end", {.offset = 7, .size = 2}, Outcome::FieldOutsideData},
        {"field across the end of the short variable",
         {.offset = 1, .size = 2, .guid = kOcGuid},
         Outcome::FieldOutsideData},
        {"offset that wraps", {.offset = 0xFFFFFFFF, .size = 4}, Outcome::FieldOutsideData},
        {"size 0", {.size = 0}, Outcome::BadFieldSize},
        {"size 5", {.size = 5}, Outcome::BadFieldSize},
        {"size 8", {.size = 8}, Outcome::BadFieldSize},
        {"name without terminator", {.name = unterminated}, Outcome::BadName},
        {"lone surrogate", {.name = u"Set\xD800up"}, Outcome::BadName},
    };
    for (uint32_t command : {kRead, kWrite}) {
        // Taken by value, because the command and data are filled in below for the read pass and
        // again for the write pass.
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (command == kRead ? ", read" : ", write"));
            c.request.command = command;
            // Data word and fill are both nonzero, so an answer of 0 has to come from the handler
            // and cannot be a leftover of the request.
            c.request.data = 0x5A5A5A5A;
            EXPECT_EQ(raise(c.request, 0x5A), 0u);
            EXPECT_EQ(mailbox().requests().back().outcome, c.outcome);
            EXPECT_EQ(setup(), kSetupData);
            EXPECT_EQ(store().find("Setup", *Guid::parse(kOcGuid))->data(),
                      (std::vector<uint8_t>{0xAA, 0xBB}));
        }
    }
}

TEST_F(VariableMailboxTest, UnknownCommandAnswersZeroAndStoresNothing)
{
    // The neighbours of the two known commands, and the read command without its top bit. The
    // field itself is valid, so nothing but the command can be the cause of the refusal.
    for (uint32_t command : {0u, 0x80000005u, 0x80000008u, 0x00000006u}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(raise({.offset = 0, .size = 4, .data = 0x12345678, .command = command}), 0u);
        EXPECT_EQ(mailbox().requests().back().outcome, Outcome::UnknownCommand);
        EXPECT_EQ(mailbox().requests().back().command, command);
        EXPECT_EQ(setup(), kSetupData);
    }
}

TEST_F(VariableMailboxTest, OnlySmi0x90OnTheCommandPortReachesTheMailbox)
{
    place({.offset = 2, .size = 1, .data = 0x77, .command = kWrite});
    SetPortVal(0xB2, 0x91, 1); // another SMI command
    SetPortVal(0xB3, 0x90, 1); // the APM status port, not the command port
    SetPortVal(0x80, 0x90, 1);
    EXPECT_TRUE(mailbox().requests().empty());
    EXPECT_EQ(setup(), kSetupData);

    // The record placed at the start is still in memory, and it is this write that gets it
    // handled: one logged request, though four port writes were made.
    SetPortVal(0xB2, 0x90, 1);
    ASSERT_EQ(mailbox().requests().size(), 1u);
    const Mailbox::Request &r = mailbox().requests()[0];
    EXPECT_EQ(r.name, "Setup");
    EXPECT_EQ(r.guid.text(), kSetupGuid);
    EXPECT_EQ(r.fieldOffset, 2u);
    EXPECT_EQ(r.fieldSize, 1u);
    EXPECT_EQ(r.dataIn, 0x77u);
    EXPECT_EQ(setup()[2], 0x77);
}

TEST_F(VariableMailboxTest, WrittenFieldsSurviveASaveAndASecondBoot)
{
    simtest::TempProfile file(mailboxProfile());
    sim::bootFromFile(file.path());
    raise({.offset = 1, .size = 2, .data = 0xFACE, .command = kWrite});
    // The write changed the running board; without the save the profile file would still hold the
    // old bytes and the second boot would load those.
    sim::board().save();

    sim::bootFromFile(file.path());
    // The request log starts empty with each boot, unlike the variables. The read then gives bytes
    // 10 CE FA 43, that is 0x43FACE10.
    EXPECT_TRUE(mailbox().requests().empty());
    EXPECT_EQ(raise({.offset = 0, .size = 4}), 0x43FACE10u);
}

TEST_F(VariableMailboxTest, DefaultBoardServesItsSetupVariable)
{
    // Replaces the small board that SetUp booted, so the requests below meet the shipped
    // variables.
    sim::bootDefault();
    // "Fast Boot" is byte 2 of "Setup": written and read back as the plug-in does it.
    raise({.offset = 2, .size = 1, .data = 1, .command = kWrite});
    EXPECT_EQ(raise({.offset = 2, .size = 1}), 1u);
    EXPECT_EQ(raise({.offset = 0, .size = 1, .name = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"}), 0u)
        << "the name is looked up under the setup GUID, where it does not exist";
    EXPECT_EQ(mailbox().requests().back().outcome, Outcome::NoSuchVariable);
    EXPECT_EQ(
        raise({.offset = 0, .size = 1, .guid = kOcGuid, .name = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"}), 8u);
}

} // namespace
