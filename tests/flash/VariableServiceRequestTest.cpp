// SetFirmwareVariable through the BIOS's variable service, and the
// "FTMActiveFlag" write after an update.

#include <gtest/gtest.h>

#include "flash/transport.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;

const EfiGuid kGuid = {
    {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

// What the variable request handed the BIOS, read at the addresses it names.
struct VariableSeen {
    std::array<uint32_t, 7> registers;
    std::vector<uint8_t> request;    // 48 bytes
    std::vector<uint8_t> parameters; // 32 bytes
    std::vector<uint8_t> name;       // the 512-byte name buffer
    std::vector<uint8_t> data;       // dataSize bytes
};

class VariableBios {
  public:
    std::vector<VariableSeen> seen;
    // What the BIOS leaves: the new low byte and error code of word 0, and word 24.
    uint8_t leaveLow = 0x00;
    uint8_t errorCode = 0;
    uint32_t status = 0;

    void attach() { ZlsimSetSmiHandler(VARIABLE_SERVICE_SMI, &VariableBios::onSmi, this); }

  private:
    static void CDECL onSmi(uint8_t, uint32_t registers[7], void *context)
    {
        auto *self = static_cast<VariableBios *>(context);
        VariableSeen v;
        std::copy(registers, registers + 7, v.registers.begin());
        const uint32_t request = registers[4];
        v.request = peekBytes(request, 48);
        v.parameters = peekBytes(sim::readLe32(v.request, 4), 32);
        v.name = peekBytes(sim::readLe32(v.parameters, 16), 512);
        v.data = peekBytes(sim::readLe32(v.parameters, 28), sim::readLe32(v.parameters, 24));
        poke32(request, uint32_t(self->errorCode) << 8 | self->leaveLow);
        poke32(request + 24, self->status);
        self->seen.push_back(std::move(v));
    }
};

std::vector<uint8_t> utf16(const std::u16string &s)
{
    std::vector<uint8_t> b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    return b;
}

class VariableService : public testing::TestWithParam<bool> {
  protected:
    // With the parameter set the BIOS publishes KNVB; without it the DSDT
    // lacks the name and the library allocates the four buffers.
    void SetUp() override
    {
        if (GetParam())
            writeKnvb();
        else
            pokeByte(dsdtAddress() + nameOpOffset("KNVB") + 1, 'X');
        bios.attach();
    }
    void expectNothingLeft()
    {
        EXPECT_EQ(liveMappings(), 0u);
        EXPECT_EQ(liveAllocations(), 0u);
    }
    VariableBios bios;
};

TEST_P(VariableService, RequestCarriesNameGuidAttributesAndData)
{
    board().memory().writeBytes(kVariableRequest, std::vector<uint8_t>(128, 0xCC));
    const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(SetFirmwareVariable(u"TestVar", &kGuid, 7, sizeof data, data), EFI_SUCCESS);
    ASSERT_EQ(bios.seen.size(), 1u);
    const VariableSeen &v = bios.seen[0];

    const uint32_t request = v.registers[4];
    EXPECT_EQ(v.registers, (std::array<uint32_t, 7>{0, 0, 0, 0, request, 0, 0}));
    if (GetParam()) {
        EXPECT_EQ(request, kVariableRequest);
        EXPECT_EQ(sim::readLe32(v.request, 4), kVariableParameters);
        EXPECT_EQ(sim::readLe32(v.parameters, 16), kVariableName);
        EXPECT_EQ(sim::readLe32(v.parameters, 28), kVariableData);
    }
    EXPECT_EQ(sim::readLe32(v.request, 0), 0x3EFu);
    for (size_t i = 8; i < 48; i++)
        EXPECT_EQ(v.request[i], 0) << "request byte " << i;
    EXPECT_EQ(std::vector<uint8_t>(v.parameters.begin(), v.parameters.begin() + 16),
              std::vector<uint8_t>(kGuid.bytes, kGuid.bytes + 16));
    EXPECT_EQ(sim::readLe32(v.parameters, 20), 7u);
    EXPECT_EQ(sim::readLe32(v.parameters, 24), 3u);
    EXPECT_EQ(std::vector<uint8_t>(v.name.begin(), v.name.begin() + 16),
              utf16(std::u16string(u"TestVar") + u'\0'));
    EXPECT_EQ(v.data, std::vector<uint8_t>(data, data + 3));
    expectNothingLeft();
}

TEST_P(VariableService, BiosAnswerBecomesTheUefiStatus)
{
    const struct {
        uint8_t low;
        uint8_t error;
        uint32_t status;
        uint64_t result;
    } cases[] = {
        {0xEF, 0x00, 0, ~0ull}, // the BIOS left the request as it was
        {0x00, 0x00, 0, EFI_SUCCESS},
        {0x00, 0x82, 1, 0x8000000000000002ull},
        {0x00, 0x85, 1, 0x8000000000000005ull},
        {0x00, 0x86, 1, 0x8000000000000003ull},
        {0x00, 0x87, 1, 0x8000000000000007ull},
        {0x00, 0x8E, 1, 0x800000000000000Eull},
        {0x00, 0x99, 1, 0x8000000000000015ull},
        {0x00, 0x00, 1, 0x8000000000000015ull},
        // Only bit 0 of word 24 says the request failed.
        {0x00, 0x82, 2, EFI_SUCCESS},
    };
    const uint8_t one = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "low 0x" << int(c.low) << " error 0x" << int(c.error)
                                        << " status " << c.status);
        bios.leaveLow = c.low;
        bios.errorCode = c.error;
        bios.status = c.status;
        EXPECT_EQ(SetFirmwareVariable(u"V", &kGuid, 7, 1, &one), c.result);
        expectNothingLeft();
    }
}

TEST_P(VariableService, NoHandlerMeansNotHandled)
{
    ZlsimSetSmiHandler(VARIABLE_SERVICE_SMI, nullptr, nullptr);
    const uint8_t one = 1;
    EXPECT_EQ(SetFirmwareVariable(u"V", &kGuid, 7, 1, &one), ~0ull);
    expectNothingLeft();
}

// The name buffer is 512 bytes: a name is cut to 255 characters and its
// terminator, and nothing is written past the buffer.
TEST_P(VariableService, LongNameIsCutToTheNameBuffer)
{
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{600, 255}, {256, 255}, {255, 255}, {254, 254}, {1, 1}, {0, 0}};
    const uint8_t one = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " characters");
        bios.seen.clear();
        const std::u16string name(c.length, u'n');
        if (GetParam()) {
            board().memory().writeBytes(kVariableName, std::vector<uint8_t>(512, 0xEE));
            poke32(kVariableName + 512, 0x5AA55AA5);
        }
        EXPECT_EQ(SetFirmwareVariable(name.c_str(), &kGuid, 7, 1, &one), EFI_SUCCESS);
        ASSERT_EQ(bios.seen.size(), 1u);
        const std::vector<uint8_t> &n = bios.seen[0].name;
        const std::vector<uint8_t> expected = utf16(std::u16string(c.kept, u'n') + u'\0');
        EXPECT_EQ(std::vector<uint8_t>(n.begin(), n.begin() + expected.size()), expected);
        if (GetParam()) {
            // The bytes after the copied name are the buffer's own, and the word after the buffer stays.
            if (expected.size() < 512) {
                EXPECT_EQ(n[expected.size()], 0xEE);
            }
            EXPECT_EQ(peek32(kVariableName + 512), 0x5AA55AA5u);
        }
    }
}

TEST_P(VariableService, RefusesMissingArgumentsAndOversizedDataWithoutARequest)
{
    const uint8_t one = 1;
    const std::vector<uint8_t> big(0x1A001, 0x44);
    EXPECT_EQ(SetFirmwareVariable(nullptr, &kGuid, 7, 1, &one), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SetFirmwareVariable(u"V", nullptr, 7, 1, &one), EFI_INVALID_PARAMETER);
    EXPECT_EQ(SetFirmwareVariable(u"V", &kGuid, 7, 1, nullptr), EFI_INVALID_PARAMETER);
    // The most one request carries is 0x1A000 bytes; more would be stored from bytes never copied.
    EXPECT_EQ(SetFirmwareVariable(u"V", &kGuid, 7, big.size(), big.data()), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(bios.seen.empty());
    expectNothingLeft();

    EXPECT_EQ(SetFirmwareVariable(u"V", &kGuid, 7, 0x1A000, big.data()), EFI_SUCCESS);
    ASSERT_EQ(bios.seen.size(), 1u);
    EXPECT_EQ(bios.seen[0].data, std::vector<uint8_t>(big.begin(), big.begin() + 0x1A000));
    expectNothingLeft();
}

TEST_P(VariableService, FtmActiveFlagIsOneByteOfOne)
{
    SetFtmActiveFlag();
    ASSERT_EQ(bios.seen.size(), 1u);
    const VariableSeen &v = bios.seen[0];
    EXPECT_EQ(std::vector<uint8_t>(v.name.begin(), v.name.begin() + 28),
              utf16(std::u16string(u"FTMActiveFlag") + u'\0'));
    // 4034591C-48EA-4CDC-864F-E7CB61CFD0F2 as the BIOS stores a GUID.
    const std::vector<uint8_t> guid{0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                                    0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2};
    EXPECT_EQ(std::vector<uint8_t>(v.parameters.begin(), v.parameters.begin() + 16), guid);
    EXPECT_EQ(sim::readLe32(v.parameters, 20), 7u);
    EXPECT_EQ(sim::readLe32(v.parameters, 24), 1u);
    EXPECT_EQ(v.data, std::vector<uint8_t>{1});
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Knvb, VariableService, testing::Bool(), [](const testing::TestParamInfo<bool> &i) {
    return i.param ? "FromDescriptor" : "OwnBuffers";
});

// The descriptor may put the name buffer at any byte: a name at an odd
// address arrives whole, cut and terminated, and the bytes around it stay.
TEST(VariableServiceNameBuffer, OddAddressTakesTheNameWhole)
{
    writeKnvb();
    const uint32_t odd = kVariableName + 1;
    poke32(kKnvb + 16, odd);
    VariableBios bios;
    bios.attach();
    const uint8_t one = 1;
    for (size_t length : {7u, 600u}) {
        SCOPED_TRACE(testing::Message() << length << " characters");
        bios.seen.clear();
        board().memory().writeBytes(kVariableName, std::vector<uint8_t>(514, 0xEE));
        const std::u16string name(length, u'n');
        EXPECT_EQ(SetFirmwareVariable(name.c_str(), &kGuid, 7, 1, &one), EFI_SUCCESS);
        ASSERT_EQ(bios.seen.size(), 1u);
        EXPECT_EQ(sim::readLe32(bios.seen[0].parameters, 16), odd);
        const size_t kept = length < 255 ? length : 255;
        const std::vector<uint8_t> expected = utf16(std::u16string(kept, u'n') + u'\0');
        const std::vector<uint8_t> &n = bios.seen[0].name;
        EXPECT_EQ(std::vector<uint8_t>(n.begin(), n.begin() + expected.size()), expected);
        EXPECT_EQ(peekBytes(kVariableName, 1), std::vector<uint8_t>{0xEE});
        EXPECT_EQ(peekBytes(odd + expected.size(), 1), std::vector<uint8_t>{0xEE});
    }
    EXPECT_EQ(liveMappings(), 0u);
    EXPECT_EQ(liveAllocations(), 0u);
}

// A set-up that cannot get its buffers sends nothing and keeps nothing.
TEST(VariableServiceSetUp, FailingAllocationWritesNothing)
{
    pokeByte(dsdtAddress() + nameOpOffset("KNVB") + 1, 'X');
    VariableBios bios;
    bios.attach();
    // The FADT page, the request block, the parameters, then the name buffer.
    board().faults().add(sim::FaultRule::nth(sim::FaultOperation::Allocate, 4));
    const uint8_t one = 1;
    EXPECT_NE(SetFirmwareVariable(u"V", &kGuid, 7, 1, &one), EFI_SUCCESS);
    EXPECT_TRUE(bios.seen.empty());
    EXPECT_EQ(liveMappings(), 0u);
    EXPECT_EQ(liveAllocations(), 0u);
}

} // namespace
