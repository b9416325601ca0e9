// Finding the KFLH descriptor through the DSDT, opening and closing the flash
// context, and what the library keeps mapped and allocated between calls.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "flash/messages.h"
#include "flash/records.h"
#include "flash/transport.h"
#include "tests/flash/FlashLibraryTestSupport.h"

namespace {

using namespace flashtest;

// The secure-flash buffers (four mappings) and, with a descriptor, the
// discovery that found them: the FADT page (mapped and allocated), the DSDT
// header, the DSDT and the descriptor.
constexpr size_t kKeptWithDescriptor = 8;
constexpr size_t kKeptWithoutDescriptor = 4;

void removeKflhFromDsdt()
{
    pokeByte(dsdtAddress() + nameOpOffset("KFLH") + 1, 'X');
}

TEST(FlashContext, TakesEveryBufferFromTheKflhDescriptor)
{
    writeKflh(kKflh);
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    const FlashContext &c = CurrentFlashContext();
    EXPECT_TRUE(c.fromDescriptor);
    EXPECT_EQ(c.dataBuffer.phys, kDataBuffer);
    EXPECT_EQ(c.requestBlock.phys, kRequestBlock);
    EXPECT_NE(c.window, nullptr);
    EXPECT_EQ(mapsAt(0xFF000000), 1u);
    // Only the FADT page is allocated; every buffer is the firmware's.
    EXPECT_EQ(liveAllocationSizes(), std::vector<uint64_t>{4096});
    for (uint32_t at : {kDataBuffer, kRequestBlock, kQueryBuffer, kLoadBuffer, kChunkBuffer, kVerifyBuffer})
        EXPECT_EQ(mapsAt(at), 1u) << std::hex << at;

    CloseFlashContext();
    EXPECT_EQ(liveMappings(), kKeptWithDescriptor);
    EXPECT_EQ(liveAllocations(), 1u);

    // A second call finds the secure-flash state set up: no new discovery, nothing more kept.
    board().accessLog().clear();
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    CloseFlashContext();
    EXPECT_EQ(mapsAt(dsdtAddress()), 0u);
    EXPECT_EQ(mapsAt(kQueryBuffer), 0u);
    EXPECT_EQ(mapsAt(kDataBuffer), 1u);
    EXPECT_EQ(liveMappings(), kKeptWithDescriptor);
    EXPECT_EQ(liveAllocations(), 1u);
}

TEST(FlashContext, AllocatesItsOwnBuffersWithoutKflh)
{
    removeKflhFromDsdt();
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    const FlashContext &c = CurrentFlashContext();
    EXPECT_FALSE(c.fromDescriptor);
    EXPECT_NE(c.dataBuffer.phys, 0u);
    EXPECT_NE(c.requestBlock.phys, 0u);
    // The four secure-flash buffers and the call's data buffer and request block.
    EXPECT_EQ(liveAllocationSizes(), (std::vector<uint64_t>{17, 256, 256, 512, 0x10000, 0x20000}));

    CloseFlashContext();
    EXPECT_EQ(liveAllocationSizes(), (std::vector<uint64_t>{256, 256, 512, 0x10000}));
    EXPECT_EQ(liveMappings(), kKeptWithoutDescriptor);

    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    CloseFlashContext();
    EXPECT_EQ(liveAllocationSizes(), (std::vector<uint64_t>{256, 256, 512, 0x10000}));
    EXPECT_EQ(liveMappings(), kKeptWithoutDescriptor);
}

// The DSDT scan: a NameOp with the four characters, the address six bytes
// on, the first match winning, and no match whose value runs past the table.
// One case per test process, since the secure-flash state is set up once.
enum class DsdtEdit { None, NoNameOp, RambRenamed, EndsInsideValue, EndsAfterValue, AddressZero };

struct DiscoveryCase {
    const char *name;
    DsdtEdit edit;
    bool found;
    uint32_t descriptor;
};

void PrintTo(const DiscoveryCase &c, std::ostream *os)
{
    *os << c.name;
}

class KflhDiscovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(KflhDiscovery, FindsKflhOnlyAsANamedIntegerInsideTheTable)
{
    const DiscoveryCase &c = GetParam();
    const uint32_t kflhAt = nameOpOffset("KFLH");
    writeKflh(kKflh);
    switch (c.edit) {
    case DsdtEdit::None:
        break;
    case DsdtEdit::NoNameOp:
        pokeByte(dsdtAddress() + kflhAt, 0x10);
        break;
    case DsdtEdit::RambRenamed:
        // RAMB is declared before KFLH; renamed, its value is the first match.
        board().memory().writeBytes(dsdtAddress() + nameOpOffset("RAMB") + 1,
                                    std::vector<uint8_t>{'K', 'F', 'L', 'H'});
        writeKflh(0x7FD00000,
                  {0x7FD31000, 0x7FD10180, kQueryBuffer, kLoadBuffer, kChunkBuffer, kVerifyBuffer});
        break;
    case DsdtEdit::EndsInsideValue:
        poke32(dsdtAddress() + 4, kflhAt + 9);
        break;
    case DsdtEdit::EndsAfterValue:
        poke32(dsdtAddress() + 4, kflhAt + 10);
        break;
    case DsdtEdit::AddressZero:
        // A placeholder the firmware left 0, over page 0 as a real board has
        // it: the vector table's words would pass for buffer addresses.
        poke32(dsdtAddress() + kflhAt + 6, 0);
        writeKflh(0);
        break;
    }
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    EXPECT_EQ(CurrentFlashContext().fromDescriptor, c.found);
    if (c.found) {
        EXPECT_EQ(mapsAt(c.descriptor), 1u);
        EXPECT_EQ(CurrentFlashContext().dataBuffer.phys, peek32(c.descriptor + 8));
        EXPECT_EQ(CurrentFlashContext().requestBlock.phys, peek32(c.descriptor + 12));
    } else {
        EXPECT_EQ(liveAllocations(), 6u);
    }
    CloseFlashContext();
    EXPECT_EQ(liveMappings(), c.found ? kKeptWithDescriptor : kKeptWithoutDescriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Dsdt, KflhDiscovery,
    testing::Values(DiscoveryCase{"AsCompiled", DsdtEdit::None, true, kKflh},
                    DiscoveryCase{"NameWithoutNameOp", DsdtEdit::NoNameOp, false, 0},
                    DiscoveryCase{"FirstDeclarationWins", DsdtEdit::RambRenamed, true, 0x7FD00000},
                    DiscoveryCase{"TableEndsInsideValue", DsdtEdit::EndsInsideValue, false, 0},
                    DiscoveryCase{"TableEndsAfterValue", DsdtEdit::EndsAfterValue, true, kKflh},
                    DiscoveryCase{"AddressZeroIsNoDescriptor", DsdtEdit::AddressZero, false, 0}),
    [](const testing::TestParamInfo<DiscoveryCase> &i) { return i.param.name; });

// Each step of the open that can fail, with its code, the message, and what
// is left afterwards: the secure-flash state once it is set up, else nothing.
struct OpenFailure {
    const char *name;
    std::function<void()> arrange;
    uint32_t result;
    size_t mappingsLeft;
    std::vector<uint64_t> allocationsLeft;
};

void PrintTo(const OpenFailure &c, std::ostream *os)
{
    *os << c.name;
}

class FlashContextOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(FlashContextOpen, ReleasesWhatEarlierStepsAcquired)
{
    const OpenFailure &c = GetParam();
    writeKflh(kKflh);
    c.arrange();
    SetMessage(MESSAGE_UPDATE_DONE);
    EXPECT_EQ(OpenFlashContext(), c.result);
    EXPECT_STREQ(ZLFX_message, "Driver shell error.");
    EXPECT_EQ(liveMappings(), c.mappingsLeft);
    EXPECT_EQ(liveAllocationSizes(), c.allocationsLeft);
    EXPECT_EQ(CurrentFlashContext().window, nullptr);
}

using sim::FaultOperation;
using sim::FaultRule;

void failMapAt(uint64_t phys)
{
    board().faults().add(FaultRule::always(FaultOperation::Map).on(phys));
}
void failAllocation(uint64_t n)
{
    board().faults().add(FaultRule::nth(FaultOperation::Allocate, n));
}

const std::vector<uint64_t> kFadtPage{4096};
const std::vector<uint64_t> kOwnSecureBuffers{256, 256, 512, 0x10000};

INSTANTIATE_TEST_SUITE_P(
    Steps, FlashContextOpen,
    testing::Values(
        OpenFailure{"FlashWindowNotMapped", [] { failMapAt(0xFF000000); }, FLASH_ERR_FLASH_WINDOW, 0, {}},
        OpenFailure{"NoQueryBufferInKflh",
                    [] {
                        KflhFields f;
                        f.query = 0;
                        writeKflh(kKflh, f);
                    },
                    FLASH_ERR_SECURE_BUFFERS,
                    0,
                    {}},
        OpenFailure{
            "VerifyBufferNotMapped", [] { failMapAt(kVerifyBuffer); }, FLASH_ERR_SECURE_BUFFERS, 0, {}},
        OpenFailure{"OwnChunkBufferNotAllocated",
                    [] {
                        removeKflhFromDsdt();
                        failAllocation(4); // FADT page, query, load, chunk
                    },
                    FLASH_ERR_SECURE_BUFFERS,
                    0,
                    {}},
        OpenFailure{"NoDataBufferInKflh",
                    [] {
                        KflhFields f;
                        f.data = 0;
                        writeKflh(kKflh, f);
                    },
                    FLASH_ERR_NO_DATA_BUFFER, kKeptWithDescriptor, kFadtPage},
        OpenFailure{"NoRequestBlockInKflh",
                    [] {
                        KflhFields f;
                        f.request = 0;
                        writeKflh(kKflh, f);
                    },
                    FLASH_ERR_NO_REQUEST_BLOCK, kKeptWithDescriptor, kFadtPage},
        OpenFailure{"OwnDataBufferNotAllocated",
                    [] {
                        removeKflhFromDsdt();
                        failAllocation(6); // after the FADT page and the four secure-flash buffers
                    },
                    FLASH_ERR_NO_DATA_BUFFER, kKeptWithoutDescriptor, kOwnSecureBuffers},
        OpenFailure{"OwnRequestBlockNotAllocated",
                    [] {
                        removeKflhFromDsdt();
                        failAllocation(7);
                    },
                    FLASH_ERR_NO_REQUEST_BLOCK, kKeptWithoutDescriptor, kOwnSecureBuffers},
        OpenFailure{"DataBufferNotMapped", [] { failMapAt(kDataBuffer); }, FLASH_ERR_MAP_DATA_BUFFER,
                    kKeptWithDescriptor, kFadtPage},
        OpenFailure{"RequestBlockNotMapped", [] { failMapAt(kRequestBlock); }, FLASH_ERR_MAP_REQUEST_BLOCK,
                    kKeptWithDescriptor, kFadtPage},
        OpenFailure{"OwnRequestBlockNotMapped",
                    [] {
                        removeKflhFromDsdt();
                        // Mappings in the allocation window: the FADT page, the four
                        // secure-flash buffers, the data buffer, then the request block.
                        board().faults().add(
                            FaultRule::nth(FaultOperation::Map, 7).on(0x10000000, 0x1FFFFFFF));
                    },
                    FLASH_ERR_MAP_REQUEST_BLOCK, kKeptWithoutDescriptor, kOwnSecureBuffers}),
    [](const testing::TestParamInfo<OpenFailure> &i) { return i.param.name; });

// A set-up that failed is tried again at the next open, from scratch.
TEST(FlashContext, RetriesTheSecureFlashSetUpAfterAFailure)
{
    KflhFields broken;
    broken.chunk = 0;
    writeKflh(kKflh, broken);
    EXPECT_EQ(OpenFlashContext(), FLASH_ERR_SECURE_BUFFERS);
    EXPECT_EQ(liveMappings(), 0u);

    writeKflh(kKflh);
    board().accessLog().clear();
    ASSERT_EQ(OpenFlashContext(), FLASH_OK);
    EXPECT_EQ(mapsAt(kKflh), 1u);
    EXPECT_EQ(mapsAt(kChunkBuffer), 1u);
    CloseFlashContext();
    EXPECT_EQ(liveMappings(), kKeptWithDescriptor);
}

} // namespace
