// Bus 0 of PCI configuration space behind the ECAM window at 0xC0000000 and the host bridge's
// graphics ratio registers at 0xFEDC5994/0xFEDC5998, read and written as the plug-in does (one 4 KiB
// page mapping per access, or the whole bus mapped at once) and through the models' C++ interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "PageAccess.h"
#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/BoardError.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/GraphicsRatioRegisters.h"
#include "sim/devices/PciConfigSpace.h"
#include "sim/devices/SmbusHost.h"
#include "sim/standins/BoardInstance.h"
#include "zl/zlio.h"

namespace {

using sim::Json;
using sim::PciConfigSpace;
using simtest::readPhys;
using simtest::writePhys;
using Location = PciConfigSpace::Location;

// Base that the tests build mapped addresses from. It is a literal rather than the model's own
// value, so that a wrong base in the model shows up as a mismatch; the first test also compares it
// with ecamBase().
constexpr uint32_t kEcam = 0xC0000000;

// Turns a device, function and register into the physical address to map. A device takes 0x8000
// bytes and a function 0x1000, so register 0x20 of 0:31.4 is 31 * 0x8000 + 4 * 0x1000 + 0x20 =
// 0xFC020, which gives 0xC00FC020.
uint32_t configAddress(Location at, uint16_t reg)
{
    return kEcam + uint32_t(PciConfigSpace::configOffset(at.device, at.function, reg));
}

class PciConfigSpaceTest : public testing::Test {
  protected:
    // Each test starts from a freshly booted default board, so registers stored by one test cannot
    // influence the next.
    void SetUp() override { sim::boot(simtest::defaultProfile(), "default profile"); }

    // Looks the component up on every call instead of keeping a reference, because several tests
    // boot another profile halfway and must then see the new board's model.
    static PciConfigSpace &pci()
    {
        return sim::board().component<PciConfigSpace>(PciConfigSpace::kComponentName);
    }
};

// Each row is checked three ways: the computed address against a literal one, the word read
// through a page mapping, and the same word read from the function's model. The literal addresses
// keep an error in configOffset from cancelling itself out.
TEST_F(PciConfigSpaceTest, RegistersLieAtBusDeviceFunctionAndRegisterOffsets)
{
    struct Case {
        Location at;
        uint16_t reg;
        uint32_t address;
        uint16_t expected;
    } cases[] = {
        {PciConfigSpace::kHostBridge, 0x00, 0xC0000000, 0x8086},
        {PciConfigSpace::kHostBridge, 0x02, 0xC0000002, 0xA700},
        {PciConfigSpace::kHostBridge, 0x0A, 0xC000000A, 0x0600}, // bridge, host bridge
        {PciConfigSpace::kIntegratedGraphics, 0x00, 0xC0010000, 0x8086},
        {PciConfigSpace::kIntegratedGraphics, 0x02, 0xC0010002, 0xA780},
        {PciConfigSpace::kIntegratedGraphics, 0x0A, 0xC001000A, 0x0300}, // display, VGA compatible
        {PciConfigSpace::kSmbusController, 0x00, 0xC00FC000, 0x8086},
        {PciConfigSpace::kSmbusController, 0x02, 0xC00FC002, 0x7A23},
        {PciConfigSpace::kSmbusController, 0x0A, 0xC00FC00A, 0x0C05}, // serial bus, SMBus
        {PciConfigSpace::kSmbusController, 0x20, 0xC00FC020, 0xEFA1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "0:" << int(c.at.device) << "." << int(c.at.function) << " reg 0x"
                                        << std::hex << c.reg);
        EXPECT_EQ(configAddress(c.at, c.reg), c.address);
        EXPECT_EQ(readPhys<uint16_t>(c.address), c.expected);
        const PciConfigSpace::Function *function = pci().find(c.at);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->read<uint16_t>(c.reg), c.expected);
    }
    EXPECT_EQ(pci().ecamBase(), kEcam);
}

TEST_F(PciConfigSpaceTest, AbsentFunctionsReadAllOnesAndIgnoreWrites)
{
    // Includes close neighbours of present functions, such as 0:2.1 beside the graphics at 0:2.0
    // and 0:31.3 and 0:31.5 around the SMBus controller at 0:31.4, so a store or lookup that slips
    // by one function is noticed.
    const Location absent[] = {{0, 1}, {1, 0}, {2, 1}, {30, 7}, {31, 0}, {31, 3}, {31, 5}, {31, 7}};
    for (Location at : absent) {
        SCOPED_TRACE(testing::Message() << "0:" << int(at.device) << "." << int(at.function));
        EXPECT_FALSE(pci().present(at));
        EXPECT_EQ(readPhys<uint16_t>(configAddress(at, 0)), PciConfigSpace::kAbsentVendorId);
        // The two stores touch the first and last bytes of the function's 4 KiB block. The reads
        // after them cover both places and also 0x54, which was never written.
        writePhys<uint32_t>(configAddress(at, 0), 0x12345678);
        writePhys<uint8_t>(configAddress(at, 0xFFF), 0);
        EXPECT_EQ(readPhys<uint32_t>(configAddress(at, 0)), 0xFFFFFFFFu);
        EXPECT_EQ(readPhys<uint32_t>(configAddress(at, 0x54)), 0xFFFFFFFFu);
        EXPECT_EQ(readPhys<uint8_t>(configAddress(at, 0xFFF)), 0xFF);
    }

    // A model's store into an absent function is dropped the same way.
    ASSERT_TRUE(sim::board().memory().write<uint16_t>(configAddress({1, 0}, 0), 0x8086));
    // The write above still reports success: the address is decoded, and only the data is
    // discarded.
    EXPECT_EQ(readPhys<uint16_t>(configAddress({1, 0}, 0)), 0xFFFF);
}

// Writes through one mapping of the bus, closes it, and checks the result through a second
// mapping. The checks must not move ahead of the first unmap, since that is when stores to absent
// functions and identity registers are undone.
TEST_F(PciConfigSpaceTest, StoresThroughTheWholeBusMappingSettleWhenItCloses)
{
    HANDLE handle = nullptr;
    auto *bus = static_cast<uint8_t *>(MapPhysToLin(kEcam, uint32_t(PciConfigSpace::kBusLength), &handle));
    ASSERT_NE(bus, nullptr);
    // Device 1 (eight absent functions), the host bridge's identity and a read-write register of it.
    std::fill(bus + 0x8000, bus + 0x10000, uint8_t(0));
    std::fill(bus, bus + 4, uint8_t(0));
    const uint32_t scratch = 0x0BADF00D;
    std::memcpy(bus + 0x40, &scratch, 4);
    ASSERT_EQ(UnmapPhysicalMemory(handle, bus), 1u);

    bus = static_cast<uint8_t *>(MapPhysToLin(kEcam, uint32_t(PciConfigSpace::kBusLength), &handle));
    ASSERT_NE(bus, nullptr);
    // Device 1 covers 0x8000 to 0xFFFF, eight functions of 0x1000 bytes. Every zero stored there
    // must have turned back into 0xFF.
    EXPECT_TRUE(std::all_of(bus + 0x8000, bus + 0x10000, [](uint8_t b) { return b == 0xFF; }));
    uint32_t identity;
    std::memcpy(&identity, bus, 4);
    // Device ID 0xA700 in the high half and vendor ID 0x8086 in the low half, as read in
    // little-endian order.
    EXPECT_EQ(identity, 0xA7008086u);
    uint32_t kept;
    std::memcpy(&kept, bus + 0x40, 4);
    EXPECT_EQ(kept, scratch);
    ASSERT_EQ(UnmapPhysicalMemory(handle, bus), 1u);
}

TEST_F(PciConfigSpaceTest, PresentFunctionsKeepTheirIdentityAndStoreOtherRegisters)
{
    const uint32_t igd = configAddress(PciConfigSpace::kIntegratedGraphics, 0);
    writePhys<uint32_t>(igd, 0);
    EXPECT_EQ(readPhys<uint32_t>(igd), 0xA7808086u);
    writePhys<uint32_t>(igd + 0x40, 0xDEADBEEF);
    EXPECT_EQ(readPhys<uint32_t>(igd + 0x40), 0xDEADBEEFu);

    // From here on the same rules are checked through the model's own interface, which must
    // protect the identity just as a mapped store does.
    PciConfigSpace::Function &graphics = *pci().find(PciConfigSpace::kIntegratedGraphics);
    graphics.write<uint16_t>(PciConfigSpace::kVendorIdRegister, 0x1234);
    graphics.write<uint8_t>(0x0B, 0x01); // base class
    EXPECT_EQ(graphics.vendorId(), 0x8086);
    // 0x0B is the high byte of the class word at 0x0A, which reads 0x0300 for the graphics, so
    // 0x03 must survive the store of 0x01.
    EXPECT_EQ(graphics.read<uint8_t>(0x0B), 0x03);
    graphics.write<uint32_t>(0x44, 5);
    EXPECT_EQ(readPhys<uint32_t>(igd + 0x44), 5u);
    // Four bytes from 0xFFE would end at 0x1002, beyond the function's 4 KiB, so the read throws
    // instead of returning part of a value.
    EXPECT_THROW(graphics.read<uint32_t>(0xFFE), sim::BoardError);

    // The firmware's SMBus I/O base stays where the controller's ports are; the command register
    // takes what is written.
    const uint32_t smbus = configAddress(PciConfigSpace::kSmbusController, 0);
    writePhys<uint16_t>(smbus + PciConfigSpace::kSmbusIoBaseRegister, 0xF001);
    EXPECT_EQ(readPhys<uint16_t>(smbus + PciConfigSpace::kSmbusIoBaseRegister), 0xEFA1);
    writePhys<uint16_t>(smbus + PciConfigSpace::kCommandRegister, 0);
    EXPECT_EQ(readPhys<uint16_t>(smbus + PciConfigSpace::kCommandRegister), 0);
}

// Values given in the profile are taken unchanged, including bits unrelated to graphics. Without a
// hostBridge section the two registers follow igd.present: 0 and 0x10 with graphics, 2 and 0
// without. An empty section counts as graphics present.
TEST_F(PciConfigSpaceTest, HostBridgeRegistersComeFromTheProfile)
{
    struct Case {
        const char *name;
        const char *pci; // the "pci" section
        uint32_t reg50;
        uint32_t reg54;
        uint16_t graphicsVendor;
    } cases[] = {
        {"graphics enabled", R"({"hostBridge": {"reg50": "0x0", "reg54": "0x10"}})", 0, 0x10, 0x8086},
        {"other bits kept", R"({"hostBridge": {"reg50": "0x1C0", "reg54": "0x19"}})", 0x1C0, 0x19, 0x8086},
        {"graphics disabled",
         R"({"hostBridge": {"reg50": "0x2", "reg54": "0x1"}, "igd": {"present": false}})", 2, 1, 0xFFFF},
        {"defaults with graphics", R"({"igd": {"present": true}})", 0, 0x10, 0x8086},
        {"defaults without graphics", R"({"igd": {"present": false}})", 2, 0, 0xFFFF},
        {"empty section", "{}", 0, 0x10, 0x8086},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json profile = simtest::defaultProfile();
        // Replaces the whole section, so keys that the case leaves out fall back to the model's
        // defaults and not to the default profile's values. The ECAM base is one of them, and the
        // reads below rely on it still being kEcam.
        profile["pci"] = Json::parse(c.pci);
        sim::boot(profile, c.name);
        EXPECT_EQ(readPhys<uint32_t>(kEcam + PciConfigSpace::kGraphicsControlRegister), c.reg50);
        EXPECT_EQ(readPhys<uint32_t>(kEcam + PciConfigSpace::kDeviceEnableRegister), c.reg54);
        EXPECT_EQ(readPhys<uint16_t>(configAddress(PciConfigSpace::kIntegratedGraphics, 0)),
                  c.graphicsVendor);
    }
}

TEST_F(PciConfigSpaceTest, SmbusIoBaseWordIsReadThroughTheWholeBusMapping)
{
    struct Case {
        const char *smbus; // the "pci.smbus" section, or null for none
        uint16_t base;
    } cases[] = {{nullptr, 0xEFA0}, {R"({"ioBase": "0xEFA0"})", 0xEFA0}, {R"({"ioBase": "0xF040"})", 0xF040}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.smbus != nullptr ? c.smbus : "no smbus key");
        Json profile = simtest::defaultProfile();
        // Removed first so that the null case really exercises the built-in default.
        profile["pci"].erase("smbus");
        if (c.smbus != nullptr)
            profile["pci"]["smbus"] = Json::parse(c.smbus);
        sim::boot(profile, "test profile");

        HANDLE handle = nullptr;
        auto *bus = static_cast<uint8_t *>(MapPhysToLin(kEcam, 0x100000, &handle));
        ASSERT_NE(bus, nullptr);
        uint16_t word;
        std::memcpy(&word, bus + 0xFC020, sizeof word);
        EXPECT_EQ(UnmapPhysicalMemory(handle, bus), 1u);
        // For a base of 0xEFA0 the word is 0xEFA1, and masking with 0xFFF0 on the next line gives
        // 0xEFA0 back.
        EXPECT_EQ(word, c.base | 1); // bit 0: the I/O space indicator
        EXPECT_EQ(word & 0xFFF0, c.base);
        EXPECT_EQ(pci().smbusIoBase(), c.base);

        // The base can also be worked out from the profile section alone, without a board, and
        // must agree with what the booted model reports.
        sim::ProfileNode root(profile, "", "test profile");
        EXPECT_EQ(PciConfigSpace::smbusIoBaseFromProfile(root["pci"]), c.base);
    }
}

// Each case spoils one value: an ECAM base that is not a multiple of the 1 MiB bus length, an I/O
// base that is not a multiple of 16, a string for a flag, a string for a section, and a number
// that needs 33 bits.
TEST(PciConfigSpaceProfile, BadValuesNameTheirKey)
{
    struct Case {
        const char *pointer;
        Json value;
        const char *key;
    } cases[] = {
        {"/pci/ecamBase", "0xC0080000", "pci.ecamBase"},
        {"/pci/smbus/ioBase", "0xEFA8", "pci.smbus.ioBase"},
        {"/pci/igd/present", "yes", "pci.igd.present"},
        {"/pci/hostBridge", "0x0", "pci.hostBridge"},
        {"/pci/hostBridge/reg54", "0x100000000", "pci.hostBridge.reg54"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        Json profile = simtest::defaultProfile();
        profile[Json::json_pointer(c.pointer)] = c.value;
        try {
            sim::BoardBuilder::build(profile, "bad profile", "");
            // Reached only when nothing was thrown; without it a profile that is wrongly accepted
            // would pass.
            ADD_FAILURE() << "the board was built";
        } catch (const sim::ProfileError &e) {
            // The trailing colon makes the match exact: a message about pci.hostBridge.reg54 does
            // not satisfy the case that expects pci.hostBridge.
            EXPECT_NE(std::string(e.what()).find(std::string("key ") + c.key + ":"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(PciConfigSpaceTest, NoIgdProfileBootsWithoutIntegratedGraphics)
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/no-igd.json");
    EXPECT_FALSE(pci().present(PciConfigSpace::kIntegratedGraphics));
    EXPECT_EQ(readPhys<uint16_t>(configAddress(PciConfigSpace::kIntegratedGraphics, 0)), 0xFFFF);
    // Only the graphics bits are tested here and below, so the profile file may set other bits of
    // these registers freely.
    EXPECT_NE(readPhys<uint32_t>(kEcam + PciConfigSpace::kGraphicsControlRegister) &
                  PciConfigSpace::kGraphicsDisabled,
              0u);
    EXPECT_EQ(readPhys<uint32_t>(kEcam + PciConfigSpace::kDeviceEnableRegister) &
                  PciConfigSpace::kDevice2Enabled,
              0u);
    EXPECT_EQ(readPhys<uint16_t>(kEcam), 0x8086);
    EXPECT_EQ(readPhys<uint16_t>(configAddress(PciConfigSpace::kSmbusController, 0x20)), 0xEFA1);
}

// Firmware that hides the SMBus function: configuration reads find nothing there, while the
// controller's ports still answer at the base the firmware programmed.
TEST_F(PciConfigSpaceTest, HiddenSmbusFunctionReadsAllOnesAndItsPortsStillAnswer)
{
    Json profile = simtest::defaultProfile();
    profile["pci"]["smbus"]["present"] = false;
    sim::boot(profile, "test profile");
    EXPECT_FALSE(pci().present(PciConfigSpace::kSmbusController));
    EXPECT_EQ(readPhys<uint16_t>(configAddress(PciConfigSpace::kSmbusController, 0)), 0xFFFF);
    EXPECT_EQ(readPhys<uint16_t>(configAddress(PciConfigSpace::kSmbusController, 0x20)), 0xFFFF);
    auto &host = sim::board().component<sim::SmbusHost>(sim::SmbusHost::kComponentName);
    EXPECT_EQ(host.ioBase(), 0xEFA0);
    // Starts with its low byte set, so a read that stored nothing would not look like a free
    // controller.
    uint32_t status = 0xFF;
    GetPortVal(0xEFA0, &status, 1);
    EXPECT_EQ(status & sim::SmbusHost::kInUse, 0u); // free, and now claimed by this read
    // Asked of the model, because reading the port has the side effect of claiming the controller.
    EXPECT_TRUE(host.inUse());
}

class GraphicsRatioRegistersTest : public testing::Test {
  protected:
    void SetUp() override { sim::boot(simtest::defaultProfile(), "default profile"); }
};

// A store to the limit byte is kept, while stores to the capability byte and to an unused part of
// the page are dropped. The unused part reads 0, unlike absent PCI functions, which read all ones.
TEST_F(GraphicsRatioRegistersTest, LimitTakesWritesAndCapabilityIsFixed)
{
    auto &registers =
        sim::board().component<sim::GraphicsRatioRegisters>(sim::GraphicsRatioRegisters::kComponentName);
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5994), 0xFF); // no limit set
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5998), 33);

    writePhys<uint8_t>(0xFEDC5994, 30);
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5994), 30);
    EXPECT_EQ(registers.limit(), 30);
    writePhys<uint8_t>(0xFEDC5998, 40);
    writePhys<uint32_t>(0xFEDC5000, 0xFFFFFFFF);
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5998), 33);
    EXPECT_EQ(readPhys<uint32_t>(0xFEDC5000), 0u);
    EXPECT_EQ(registers.maxRatio(), 33);
}

// The limit software set is still set for the next tool's run; the fused
// ratio stays the profile's.
TEST_F(GraphicsRatioRegistersTest, SavedProfileKeepsTheLimit)
{
    // 40 lies above the maximum ratio of 33 and is still kept as written: the limit is not
    // clamped. It is saved as 0x28.
    writePhys<uint8_t>(0xFEDC5994, 40);
    Json saved = sim::board().profile();
    EXPECT_EQ(saved["graphicsRatio"],
              Json::parse(R"({"page": "0xFEDC5000", "limit": "0x28", "maxRatio": 33})"));
    // Boots a new board, so the 40 read next can only have come through the saved profile.
    sim::boot(saved, "saved profile");
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5994), 40);
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5998), 33);
}

TEST_F(GraphicsRatioRegistersTest, ProfileGivesTheBytes)
{
    Json profile = simtest::defaultProfile();
    // No page is given, and the bytes still answer in the page at 0xFEDC5000, which is therefore
    // the default.
    profile["graphicsRatio"] = Json::parse(R"({"limit": "0x1C", "maxRatio": 22})");
    sim::boot(profile, "test profile");
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5994), 0x1C);
    EXPECT_EQ(readPhys<uint8_t>(0xFEDC5998), 22);

    // 0xFEDC5800 lies in the middle of a 4 KiB page, and the profile is refused.
    profile["graphicsRatio"] = Json::parse(R"({"page": "0xFEDC5800"})");
    EXPECT_THROW(sim::BoardBuilder::build(profile, "bad profile", ""), sim::ProfileError);
}

} // namespace
