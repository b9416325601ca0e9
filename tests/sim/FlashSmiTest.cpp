// The firmware's flash SMIs as the BIOS update library reaches them: the request block and data
// buffer the KFLH descriptor names (or ones the library allocated itself), SetPortValReg on port
// 0xB2, the status byte; sessions, refusals, ClearNV, blocks that will not program, and a power
// cut after a chosen request that a new board then boots from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FlashTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/Cmos.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/VariableMailbox.h"
#include "zlsim/control.h"

namespace {

using flashtest::Bytes;
using flashtest::FlashClient;
using flashtest::kBlock;
using flashtest::Status;
using sim::FlashChip;
using sim::FlashSmi;

// FlashClient returns the raw status byte, so the scoped enum needs this conversion before the two
// can be compared. Success is 0.
uint8_t status(Status s)
{
    return uint8_t(s);
}

// There is no bounds check: offset + length must not go past the end of the image.
Bytes slice(const Bytes &image, uint32_t offset, uint32_t length)
{
    return Bytes(image.begin() + offset, image.begin() + offset + length);
}

class FlashSmiTest : public testing::Test {
  protected:
    // Members are initialised before the constructor body runs, so the image is complete here
    // although it is declared below. Loading comes after the boot because the chip belongs to the
    // booted board.
    FlashSmiTest()
    {
        sim::boot(flashtest::defaultProfile());
        flashtest::chip().load(image);
    }

    Bytes image = flashtest::patternImage(9);
};

// Runs the session rules in one sequence: four requests refused before begin, begin twice, an
// erase that works, end, and one more erase that is refused.
TEST_F(FlashSmiTest, RequestsOutsideASessionAreRefusedAndChangeNothing)
{
    FlashClient flash;
    ASSERT_TRUE(flash.ready());
    EXPECT_EQ(flash.erase(0x6A0000), status(Status::NotInSession));
    EXPECT_EQ(flash.write(0x6A0000, Bytes(16, 0)), status(Status::NotInSession));
    EXPECT_EQ(flash.clearNv(), status(Status::NotInSession));
    EXPECT_EQ(flash.end(), status(Status::NotInSession));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flashtest::chip().contents().begin()));

    EXPECT_EQ(flash.begin(), 0);
    EXPECT_EQ(flash.begin(), 0) << "a second begin keeps the session";
    EXPECT_EQ(flash.erase(0x6A0000), 0);
    EXPECT_EQ(flash.end(), 0);
    EXPECT_EQ(flash.erase(0x6A1000), status(Status::NotInSession)) << "end closed the session";
    Bytes expected(kBlock, 0xFF);
    // The second block is expected to keep its pattern, because the erase of 0x6A1000 came after
    // end.
    Bytes rest = slice(image, 0x6A1000, kBlock);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(flashtest::readWindow(0x6A0000, 2 * kBlock), expected);

    // Every request is recorded with what became of it.
    const std::vector<FlashSmi::Request> &requests = flashtest::service().requests();
    // The count includes refused requests. It also shows that creating the client and calling
    // ready() sends none.
    ASSERT_EQ(requests.size(), 9u);
    // The codes in call order: 0x22 erase, 0x23 write, 0x21 ClearNV and 0x24 end are refused, then
    // 0x20 begin twice, erase, end, and the late erase.
    const uint8_t codes[] = {0x22, 0x23, 0x21, 0x24, 0x20, 0x20, 0x22, 0x24, 0x22};
    for (std::size_t i = 0; i < requests.size(); i++) {
        EXPECT_EQ(requests[i].code, codes[i]) << i;
        EXPECT_EQ(requests[i].block, sim::FlashDescriptors::kFlashRequestBlock);
        EXPECT_TRUE(requests[i].answered);
    }
    // Index 6 is the erase that ran inside the session and index 8 is the one sent after end.
    EXPECT_EQ(requests[6].offset, 0x6A0000u);
    EXPECT_EQ(requests[6].length, kBlock);
    EXPECT_EQ(requests[6].status, Status::Done);
    EXPECT_EQ(requests[8].status, Status::NotInSession);
}

TEST_F(FlashSmiTest, EraseThenWriteProgramsTheDataAndAWriteOverUnerasedBytesReadsBackWrong)
{
    FlashClient flash;
    ASSERT_TRUE(flash.ready());
    ASSERT_EQ(flash.begin(), 0);
    Bytes data(kBlock);
    // The cast keeps the low byte, so the values run through a varied pattern instead of one
    // constant that could hide misplaced bytes.
    for (std::size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 13);

    // Without an erase the cells keep their zero bits: the firmware reads the block back and says so.
    EXPECT_EQ(flash.write(0xE10000, data), status(Status::ProgramFailed));
    // A failed write still changes the cells: each one ends as old & new. That is why the block
    // has to be erased before the retry below.
    Bytes anded(kBlock);
    for (uint32_t i = 0; i < kBlock; i++)
        anded[i] = uint8_t(image[0xE10000 + i] & data[i]);
    EXPECT_EQ(flashtest::readWindow(0xE10000, kBlock), anded);

    EXPECT_EQ(flash.erase(0xE10000), 0);
    EXPECT_EQ(flashtest::readWindow(0xE10000, kBlock), Bytes(kBlock, 0xFF));
    // The flags value is passed along and recorded with the request; it does not alter what is
    // programmed.
    EXPECT_EQ(flash.write(0xE10000, data, 0x80000000), 0);
    EXPECT_EQ(flashtest::readWindow(0xE10000, kBlock), data);
    EXPECT_EQ(flashtest::service().requests().back().flags, 0x80000000u);

    // The largest write the data buffer holds, and a 4-byte write at no block boundary (a volume's
    // signature programmed into its erased header).
    Bytes large(FlashSmi::kLargestWrite, 0x3C);
    // Each erase request here covers one block, so the area for the large write is cleared block
    // by block first.
    for (uint32_t at = 0x6E0000; at < 0x6E0000 + FlashSmi::kLargestWrite; at += kBlock)
        ASSERT_EQ(flash.erase(at), 0);
    EXPECT_EQ(flash.erase(0x6A0000), 0);
    EXPECT_EQ(flash.write(0x6E0000, large), 0);
    EXPECT_EQ(flashtest::readWindow(0x6E0000, FlashSmi::kLargestWrite), large);
    EXPECT_EQ(flash.write(0x6A0028, Bytes{'_', 'F', 'V', 'H'}), 0);
    // Reading from two bytes before the signature shows that neither side of the 4-byte write was
    // touched.
    EXPECT_EQ(flashtest::readWindow(0x6A0026, 8), (Bytes{0xFF, 0xFF, '_', 'F', 'V', 'H', 0xFF, 0xFF}));
    EXPECT_EQ(flash.end(), 0);
}

// Each case breaks one rule inside an open session, so the answer comes from that rule and not
// from NotInSession. The flash is compared in full after every refusal.
TEST_F(FlashSmiTest, RequestsTheFirmwareCannotServeAnswerNonZeroAndChangeNothing)
{
    struct Case {
        const char *what;
        uint8_t code;
        uint32_t offset;
        uint32_t length;
        // A nonzero address replaces the normal buffer, and 0x40000000 is used where the buffer
        // must not be in RAM.
        uint32_t buffer; // 0: the descriptor's data buffer
        Status expected;
    } cases[] = {
        {"erase off a block boundary", 0x22, 0x6A0800, kBlock, 0, Status::NotBlockAligned},
        {"erase of part of a block", 0x22, 0x6A0000, 0x800, 0, Status::NotBlockAligned},
        {"erase of nothing", 0x22, 0x6A0000, 0, 0, Status::BadLength},
        {"erase past the end", 0x22, 0xFFF000, 2 * kBlock, 0, Status::OutsideFlash},
        {"erase above the flash", 0x22, 0x1000000, kBlock, 0, Status::OutsideFlash},
        {"erase whose end wraps", 0x22, 0xFFFFF000, 2 * kBlock, 0, Status::OutsideFlash},
        {"write of nothing", 0x23, 0x6A0000, 0, 0, Status::BadLength},
        {"write longer than the data buffer", 0x23, 0x6A0000, FlashSmi::kLargestWrite + 1, 0,
         Status::BadLength},
        {"write past the end", 0x23, 0xFFFFF0, 0x20, 0, Status::OutsideFlash},
        {"write whose end wraps", 0x23, 0xFFFFFFF0, 0x20, 0, Status::OutsideFlash},
        {"write from a buffer not in RAM", 0x23, 0x6A0000, 0x10, 0x40000000, Status::DataNotInRam},
        {"ClearNV without its text", 0x21, 0, 0, 0, Status::NoSignature},
        {"ClearNV from a buffer not in RAM", 0x21, 0, 0, 0x40000000, Status::DataNotInRam},
    };
    FlashClient flash;
    ASSERT_TRUE(flash.ready());
    ASSERT_EQ(flash.begin(), 0);
    // Zeros serve two purposes: ClearNV finds no signature text in the buffer, and a write wrongly
    // let through would clear bits and show in the comparison. In the wrapping cases, 0xFFFFF000 +
    // 0x2000 is 0x1000 in 32 bits, which would look like an end inside the flash.
    std::memset(flash.data(), 0, FlashSmi::kLargestWrite);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t buffer = c.buffer != 0 ? c.buffer : sim::FlashDescriptors::kFlashDataBuffer;
        EXPECT_EQ(flash.requestWithBuffer(c.code, buffer, c.offset, c.length), status(c.expected));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flashtest::chip().contents().begin()));
        // If a refusal closed the session, every later case would be answered with NotInSession
        // and test nothing.
        EXPECT_TRUE(flashtest::service().inSession()) << "a refusal does not end the session";
    }
}

TEST_F(FlashSmiTest, ARequestBlockTheLibraryAllocatedItselfIsServed)
{
    // Without a KFLH descriptor the library allocates both buffers; the firmware takes any address.
    HANDLE blockHandle = nullptr;
    HANDLE dataHandle = nullptr;
    PHYS block = AllocatePhysMemory(FlashSmi::kBlockSize, &blockHandle);
    PHYS data = AllocatePhysMemory(FlashSmi::kLargestWrite, &dataHandle);
    ASSERT_NE(block, 0u);
    ASSERT_NE(data, 0u);
    {
        // The inner scope destroys the client before the two buffers it works in are freed below.
        FlashClient flash{uint32_t(block), uint32_t(data)};
        ASSERT_TRUE(flash.ready());
        EXPECT_EQ(flash.begin(), 0);
        EXPECT_EQ(flash.erase(0x590000), 0);
        EXPECT_EQ(flash.write(0x590000, Bytes{9, 8, 7}), 0);
        EXPECT_EQ(flash.end(), 0);
    }
    EXPECT_EQ(flashtest::readWindow(0x590000, 4), (Bytes{9, 8, 7, 0xFF}));
    FreePhysMemory(blockHandle);
    FreePhysMemory(dataHandle);

    // A block that is not in RAM cannot be read or answered; the request is recorded as such.
    ZlioRegs regs = {{0, 0x40000000, 0, 0, 0, 0, 0}};
    // The second register value is the request block's address, as the recorded block shows. With
    // no RAM there, no status can be written back, so the record is the only evidence of the
    // request.
    SetPortValReg(0xB2, FlashSmi::kBegin, 1, regs);
    EXPECT_FALSE(flashtest::service().requests().back().answered);
    EXPECT_EQ(flashtest::service().requests().back().block, 0x40000000u);
}

// The region is 0x500000-0x52FFFF, 0x30000 bytes or 48 blocks. Comparing the whole window shows
// that the blocks on either side survive.
TEST_F(FlashSmiTest, ClearNvErasesTheNvramRegionAndNothingElse)
{
    FlashClient flash;
    ASSERT_TRUE(flash.ready());
    ASSERT_EQ(flash.begin(), 0);
    EXPECT_EQ(flash.clearNv(), 0);
    Bytes expected = image;
    std::fill(expected.begin() + 0x500000, expected.begin() + 0x530000, 0xFF);
    EXPECT_EQ(flashtest::readWindow(0, FlashChip::kSize), expected);
}

TEST_F(FlashSmiTest, AStuckBlockFailsEachAttemptUntilItsFailuresAreUsedUp)
{
    // The update's retry loop: erase, write, read back through the window, up to 21 attempts.
    struct Case {
        // With 3 failures, attempts 1 to 3 fail and the fourth succeeds. With kForever all 21 fail
        // and the success marker stays 0.
        uint32_t failures;
        int attemptsToSucceed; // 0: never within 21 attempts
    } cases[] = {{3, 4}, {FlashChip::kForever, 0}};
    Bytes data(kBlock, 0x00);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        flashtest::chip().setStuckBlock(0x6E0000, c.failures);
        FlashClient flash;
        ASSERT_EQ(flash.begin(), 0);
        int succeeded = 0;
        for (int attempt = 1; attempt <= 21 && succeeded == 0; attempt++) {
            // The erase is answered with success even on the stuck block; the trouble shows only
            // in the write's status and the read-back.
            ASSERT_EQ(flash.erase(0x6E0000), 0);
            uint8_t answer = flash.write(0x6E0000, data);
            bool same = flashtest::readWindow(0x6E0000, kBlock) == data;
            // Both signs of failure must agree in every attempt, since a caller may rely on either
            // one.
            EXPECT_EQ(answer == 0, same) << "the status agrees with the read-back, attempt " << attempt;
            if (same)
                succeeded = attempt;
        }
        EXPECT_EQ(succeeded, c.attemptsToSucceed);
        EXPECT_EQ(flash.end(), 0);
        // Setting 0 failures makes the block work again, so the next case starts from its own
        // count alone.
        flashtest::chip().setStuckBlock(0x6E0000, 0);
    }
}

// Runs an update's requests with CMOS marks between them; after the cut, each snapshot is what the
// board held right after that request.
class PowerCut : public testing::Test {
  protected:
    // One snapshot, taken directly after a request: all flash cells and the CMOS byte that marks
    // progress.
    struct State {
        Bytes flash;
        uint8_t cmos6e;
    };

    // Sends seven requests with two CMOS writes between them. The numbers at the end of the lines
    // are the request numbers a cut refers to. The CMOS writes are not requests and do not move
    // the count.
    void run()
    {
        FlashClient flash;
        ASSERT_TRUE(flash.ready());
        auto step = [&](auto request) {
            request();
            uint64_t count = flashtest::service().requestCount();
            // A snapshot is added only if the service counted the request, so states[n - 1] always
            // belongs to request n. Requests after the cut are counted too, which is why seven
            // snapshots are expected for every cut.
            if (states.size() < count)
                states.push_back(
                    {Bytes(flashtest::chip().contents().begin(), flashtest::chip().contents().end()),
                     sim::board().component<sim::Cmos>(sim::Cmos::kComponentName).byte(0x6E)});
        };
        step([&] { flash.begin(); });         // 1
        step([&] { flash.erase(0x500000); }); // 2
        flashtest::cmosWrite(0x6E, 0x5A);
        step([&] { flash.erase(0x6A0000); });                  // 3
        step([&] { flash.write(0x6A0000, Bytes(64, 0x11)); }); // 4
        step([&] { flash.erase(0xF00000); });                  // 5
        step([&] { flash.write(0xF00000, Bytes(64, 0x22)); }); // 6
        flashtest::cmosWrite(0x6E, 0);
        step([&] { flash.end(); }); // 7
    }

    std::vector<State> states;
    ScratchFolder folder{"zlsim-flash"};
};

TEST_F(PowerCut, AfterTheKthRequestTheFlashAndCmosFreezeAndANewBoardBootsFromWhatWasLeft)
{
    // The chosen cuts fall before any change, just after the mark with one erase done, after the
    // first write, and after the last write while the mark is still set.
    for (uint64_t k : {1u, 3u, 4u, 6u}) {
        SCOPED_TRACE(k);
        // The fixture is shared by all rounds of the loop, so the snapshots of the previous cut
        // have to be dropped.
        states.clear();
        std::filesystem::path profile = folder / ("board-" + std::to_string(k) + ".json");
        sim::Json json = flashtest::defaultProfile();
        // One case takes the cut from the profile, the others from the test's call.
        if (k == 4)
            json["flash"][FlashSmi::kPowerCutKey] = k;
        flashtest::writeProfile(profile, json);
        char error[512];
        ASSERT_EQ(ZlsimBoot(profile.string().c_str(), error, sizeof error), 1) << error;
        // Each round loads a different pattern, so content left from another round could not pass
        // as this one's.
        flashtest::chip().load(flashtest::patternImage(uint8_t(k)));
        if (k != 4)
            flashtest::service().cutPowerAfter(k);

        run();
        // A fatal assertion inside run() returns only from run(), so this check also stops the
        // round before states is indexed.
        ASSERT_EQ(states.size(), 7u);
        const State &left = states[k - 1];
        for (std::size_t i = 0; i < flashtest::service().requests().size(); i++) {
            const FlashSmi::Request &r = flashtest::service().requests()[i];
            // i counts from 0, so i >= k means a request after the kth. For k = 3, requests 1 to 3
            // are carried out and requests 4 to 7 report NoPower.
            EXPECT_EQ(r.status == Status::NoPower, i >= k) << "request " << i + 1;
        }
        EXPECT_TRUE(std::equal(left.flash.begin(), left.flash.end(), flashtest::chip().contents().begin()));
        EXPECT_EQ(flashtest::cmosRead(0x6E), left.cmos6e);
        // For k = 1 the mark is written after the cut and is lost, leaving 0. For k = 6 the write
        // that would clear it comes after the cut and is lost, leaving 0x5A.
        EXPECT_EQ(left.cmos6e, k >= 3 ? 0x5A : 0x00)
            << "the mark set after request 2 is kept from request 3 on";

        // The save must come before the second boot: it writes the frozen cells and CMOS to the
        // files that the new board starts from.
        ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;
        ASSERT_EQ(ZlsimBoot(profile.string().c_str(), error, sizeof error), 1) << error;
        EXPECT_EQ(flashtest::readWindow(0, FlashChip::kSize), left.flash);
        EXPECT_EQ(flashtest::cmosRead(0x6E), left.cmos6e);
        EXPECT_FALSE(sim::board().profile()["flash"].contains(FlashSmi::kPowerCutKey))
            << "the power is back on the next boot";
        // A new session and an erase on the rebooted board show that the chip accepts changes
        // again.
        FlashClient flash;
        EXPECT_EQ(flash.begin(), 0);
        EXPECT_EQ(flash.erase(0xF00000), 0);
    }
}

// The library finds KFLH and KNVB in the DSDT (the NameOp, the name, a prefix byte, the address) and
// maps each buffer they name for its size.
TEST(FlashDescriptors, TheDsdtsKflhAndKnvbNameRamBuffersApartFromTheMailboxAndTables)
{
    sim::boot(flashtest::defaultProfile());
    auto &tables = sim::board().component<sim::AcpiTables>(sim::AcpiTables::kComponentName);
    std::span<const uint8_t> dsdt = tables.dsdtAml();
    // Scans for a 10-byte pattern: NameOp at i, the four name characters, one prefix byte, then
    // the address in little-endian order at i + 6 to i + 9. The loop bound keeps all ten bytes
    // inside the table.
    auto publishedAddress = [&](const char *name) -> uint32_t {
        for (std::size_t i = 0; i + 10 <= dsdt.size(); i++) {
            if (dsdt[i] == 0x08 && std::memcmp(dsdt.data() + i + 1, name, 4) == 0)
                return uint32_t(dsdt[i + 6] | dsdt[i + 7] << 8 | dsdt[i + 8] << 16 |
                                uint32_t(dsdt[i + 9]) << 24);
        }
        ADD_FAILURE() << name << " is not in the DSDT";
        // The lambda returns a value, so it cannot use a fatal assertion. It returns 0 instead,
        // and the caller's ASSERT_NE stops the test.
        return 0;
    };
    // An address that cannot be read yields 0, which the nonzero check on each buffer then
    // reports.
    auto read32 = [](uint32_t at) { return sim::board().memory().read<uint32_t>(at).value_or(0); };

    // The offset is the place in the descriptor that holds a buffer's address; the size is the
    // number of bytes mapped at that address.
    struct Field {
        uint32_t offset;
        uint32_t size;
    };
    struct Descriptor {
        const char *name;
        std::vector<Field> fields;
    } descriptors[] = {
        {"KFLH", {{8, 0x20000}, {12, 17}, {16, 512}, {20, 256}, {24, 0x10000}, {28, 256}}},
        {"KNVB", {{8, 128}, {12, 128}, {16, 512}, {20, 0x20000}}},
    };
    // What the buffers must stay clear of: the mailbox's 64 KiB, each ACPI table, each other.
    std::vector<std::pair<uint32_t, uint32_t>> taken = {
        {sim::VariableMailbox::kDefaultAddress, 0x10000},
        {uint32_t(tables.fadt()), 276},
        {uint32_t(tables.facs()), 64},
        {uint32_t(tables.dsdt()), uint32_t(dsdt.size())},
        {uint32_t(tables.rsdt()), 36 + 12},
    };
    for (const Descriptor &d : descriptors) {
        SCOPED_TRACE(d.name);
        uint32_t descriptor = publishedAddress(d.name);
        ASSERT_NE(descriptor, 0u);
        // A descriptor takes 8 bytes plus 4 per field: 32 for KFLH with six fields and 24 for KNVB
        // with four.
        taken.push_back({descriptor, uint32_t(8 + 4 * d.fields.size())});
        EXPECT_EQ(read32(descriptor), 0u);
        EXPECT_EQ(read32(descriptor + 4), 0u);
        for (const Field &f : d.fields) {
            SCOPED_TRACE(f.offset);
            uint32_t buffer = read32(descriptor + f.offset);
            ASSERT_NE(buffer, 0u);
            HANDLE handle = nullptr;
            auto *mapped = static_cast<uint8_t *>(MapPhysToLin(buffer, f.size, &handle));
            ASSERT_NE(mapped, nullptr);
            // Writing the last byte through the mapping and reading it from board memory shows
            // that RAM reaches the buffer's full size, not just its start.
            mapped[f.size - 1] = 0xA5;
            UnmapPhysicalMemory(handle, mapped);
            EXPECT_EQ(sim::board().memory().read<uint8_t>(buffer + f.size - 1), 0xA5) << "RAM is behind it";
            // Ranges are half-open, so buffers that merely touch are accepted: one ending at
            // 0x2000 does not overlap one starting at 0x2000.
            for (const auto &[at, size] : taken)
                EXPECT_TRUE(buffer + f.size <= at || at + size <= buffer)
                    << std::hex << buffer << " overlaps " << at;
            // The buffer joins the list after its own check, since it would otherwise be found to
            // overlap itself. Later buffers, including those of the next descriptor, are then
            // compared with it.
            taken.push_back({buffer, f.size});
        }
    }
    EXPECT_EQ(read32(sim::FlashDescriptors::kKflhAddress + 8), sim::FlashDescriptors::kFlashDataBuffer);
    EXPECT_EQ(read32(sim::FlashDescriptors::kKflhAddress + 12), sim::FlashDescriptors::kFlashRequestBlock);
}

TEST(FlashDescriptors, ABoardWithoutRamBehindThemIsRefusedUnlessItsDsdtPublishesNone)
{
    sim::Json profile = flashtest::defaultProfile();
    // Shortening this region removes the RAM behind KNVB. The region added next gives the ACPI
    // tables memory of their own, so the refusal is about the descriptor and not about the tables.
    profile["memory"]["ram"][1]["length"] = "0x20000"; // the mailbox and KFLH, not KNVB
    profile["memory"]["ram"].push_back({{"name", "tables"}, {"base", "0x7FE00000"}, {"length", "0x100000"}});
    try {
        sim::Board::fromProfile(profile);
        ADD_FAILURE() << "the profile was accepted";
    } catch (const sim::ProfileError &error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("KNVB descriptor"));
    }

    // Firmware whose DSDT publishes no descriptors leaves that RAM alone.
    profile["acpi"]["dsdt"] = sim::AcpiTables::kDsdtWithoutFlashDescriptors;
    std::unique_ptr<sim::Board> board = sim::Board::fromProfile(profile);
    // The data buffer's address would be stored here if the descriptor had been written; 0 shows
    // the memory was left alone.
    EXPECT_EQ(board->memory().read<uint32_t>(sim::FlashDescriptors::kKflhAddress + 8), 0u);
}

} // namespace
