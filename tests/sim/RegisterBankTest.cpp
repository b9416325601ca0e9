// The register-bank helper: a table's masks, write-one-to-clear bits, reset, registers the table does
// not list, the bank-select register and the index/data pair in front of them.
#include <gtest/gtest.h>

#include <array>

#include "sim/devices/RegisterBank.h"

namespace {

using sim::BankedRegisters;
using sim::IndexDataPair;
using sim::RegisterBank;
using sim::RegisterSpec;

// A status register whose low nibble is write-one-to-clear and whose bit 7 is read-only, a control
// register with its top bit read-only, and a plain one.
constexpr std::array<RegisterSpec, 3> kTable{{
    {0x10, 0x8F, 0x00, 0x0F},
    {0x20, 0xA5, 0x7F, 0x00},
    {0x30, 0x00, 0xFF, 0x00},
}};

TEST(RegisterBank, WritesStoreOnlyWritableBitsAndOnesClearStatusBits)
{
    struct Case {
        uint8_t index, written, expected;
    } cases[] = {
        {0x20, 0x00, 0x80}, // bit 7 read-only and set at reset
        {0x20, 0xFF, 0xFF}, {0x30, 0x5A, 0x5A},
        {0x10, 0x05, 0x8A}, // ones clear bits 0 and 2, bit 7 is not the writer's
        {0x10, 0xF0, 0x8F}, // zeros clear nothing, the high bits are not writable
        {0x10, 0xFF, 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.index) << " <- " << int(c.written));
        RegisterBank bank(kTable);
        EXPECT_TRUE(bank.write(c.index, c.written));
        EXPECT_EQ(bank.read(c.index), c.expected);
    }
}

TEST(RegisterBank, UnknownRegistersDoNotExistAndResetRestoresTheTable)
{
    RegisterBank bank(kTable);
    std::vector<std::pair<uint8_t, uint8_t>> seen;
    bank.setWriteObserver([&](uint8_t index, uint8_t before, uint8_t after) {
        seen.emplace_back(index, before);
        seen.emplace_back(index, after);
    });
    EXPECT_FALSE(bank.has(0x11));
    EXPECT_EQ(bank.read(0x11), std::nullopt);
    EXPECT_FALSE(bank.write(0x11, 0x00));
    EXPECT_FALSE(bank.set(0x11, 0x00));
    EXPECT_TRUE(seen.empty()) << "a write to no register is not observed";

    bank.write(0x30, 0x12);
    EXPECT_TRUE(bank.set(0x10, 0x0C)); // the hardware clears bit 7 and raises two status bits
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint8_t>>{{0x30, 0x00}, {0x30, 0x12}}));
    EXPECT_EQ(bank.changedFromReset(),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x10, 0x0C}, {0x30, 0x12}}));
    bank.reset();
    EXPECT_EQ(bank.read(0x10), 0x8F);
    EXPECT_EQ(bank.read(0x30), 0x00);
    EXPECT_TRUE(bank.changedFromReset().empty());
}

TEST(RegisterBank, ReaderComputesTheValueFromWhatIsStored)
{
    RegisterBank bank(kTable);
    uint8_t level = 0x03;
    bank.setReader(0x30, [&](uint8_t stored) { return uint8_t((stored & 0xF0) | level); });
    bank.write(0x30, 0xAB);
    EXPECT_EQ(bank.read(0x30), 0xA3);
    level = 0x0C;
    EXPECT_EQ(bank.read(0x30), 0xAC);
    EXPECT_EQ(bank.stored(0x30), 0xAB);
}

TEST(BankedRegisters, SelectRegisterAnswersInEveryBankAndPicksByItsLowBits)
{
    constexpr std::array<RegisterSpec, 1> bank1{{{0x00, 0x11, 0xFF, 0x00}}};
    constexpr std::array<RegisterSpec, 1> bank2{{{0x00, 0x22, 0xFF, 0x00}}};
    BankedRegisters banks(0x4E, 0x80, 0x0F);
    banks.addBank(0x01, bank1);
    banks.addBank(0x02, bank2);
    IndexDataPair pair(banks);

    struct Step {
        uint8_t select;        // written to the select register
        uint8_t read;          // then register 0x00
        uint8_t selectReadsAs; // the select register, read in the bank it picked
    } steps[] = {
        {0x81, 0x11, 0x81},
        {0x72, 0x22, 0x72}, // the high bits are stored, not part of the bank number
        {0x13, 0xFF, 0x13}, // bank 3 does not exist: nothing but the select register answers
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(int(s.select));
        pair.writeIndex(0x4E);
        pair.writeData(s.select);
        pair.writeIndex(0x00);
        EXPECT_EQ(pair.readData(), s.read);
        pair.writeIndex(0x4E);
        EXPECT_EQ(pair.readData(), s.selectReadsAs);
    }
    pair.writeIndex(0x00);
    pair.writeData(0x99); // into bank 3, which has no register 0x00
    banks.setSelect(0x01);
    pair.writeData(0x5A);
    EXPECT_EQ(banks.bank(0x01)->read(0x00), 0x5A);
    EXPECT_EQ(banks.bank(0x02)->read(0x00), 0x22);
    banks.reset();
    EXPECT_EQ(banks.select(), 0x80);
    EXPECT_EQ(banks.bank(0x01)->read(0x00), 0x11);
}

TEST(IndexDataPair, IndexIsLatchedAndUnknownRegistersFloat)
{
    RegisterBank bank(kTable);
    IndexDataPair pair(bank);
    pair.writeIndex(0x20);
    EXPECT_EQ(pair.index(), 0x20);
    EXPECT_EQ(pair.readData(), 0xA5);
    pair.writeData(0x01);
    EXPECT_EQ(pair.readData(), 0x81) << "the index stays on 0x20";
    pair.writeIndex(0x21);
    EXPECT_EQ(pair.readData(), 0xFF);
    pair.writeData(0x00);
    EXPECT_EQ(bank.read(0x20), 0x81);
}

} // namespace
