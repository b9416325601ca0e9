// The firmware's ACPI tables on the board as the plug-in finds them: the RSDP in the BIOS
// area, the RSDT and its entries, the FADT fields the plug-in reads, the FACS with the global lock,
// the DSDT's named buffer addresses, the copies GetSystemFirmwareTable hands out, and iasl's reading
// of the tables in memory. The tests look at memory as a reader does, from the RSDP on; the model's
// own addresses only confirm what they found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/Endian.h"
#include "sim/core/ProfileError.h"
#include "sim/core/ProfileNode.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"

#ifndef ZL_IASL_PATH
#error "the build passes iasl's path (ZL_IASL) as ZL_IASL_PATH"
#endif

namespace {

using sim::AcpiTables;
using sim::Board;
using sim::Json;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kBiosArea = 0xE0000;
constexpr uint64_t kBiosAreaLength = 0x20000;
constexpr uint32_t kProviderAcpi = 0x41435049; // 'ACPI'

std::unique_ptr<Board> build(const Json &profile)
{
    return sim::BoardBuilder::build(profile, "test profile", "");
}

// A profile value: a JSON number or a "0x..." string.
uint64_t profileNumber(const Json &value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    uint64_t n = 0;
    EXPECT_TRUE(value.is_string() && sim::parseProfileNumber(value.get<std::string>(), n)) << value.dump();
    return n;
}

std::string text(const Bytes &b, std::size_t at, std::size_t length)
{
    return b.size() < at + length ? std::string() : std::string(b.begin() + at, b.begin() + at + length);
}

uint8_t byteSum(const Bytes &b)
{
    uint8_t sum = 0;
    for (uint8_t v : b)
        sum = uint8_t(sum + v);
    return sum;
}

Bytes peek(Board &board, uint64_t phys, std::size_t length)
{
    Bytes bytes(length);
    if (!board.memory().readBytes(phys, bytes)) {
        ADD_FAILURE() << "no RAM for 0x" << std::hex << length << " bytes at 0x" << phys;
        bytes.clear();
    }
    return bytes;
}

// The table at `phys`, as long as its header's length field says.
Bytes table(Board &board, uint64_t phys)
{
    Bytes header = peek(board, phys, 8);
    return header.empty() ? header : peek(board, phys, sim::readLe32(header, 4));
}

// What a reader finds from the RSDP on: the RSDP searched on 16-byte boundaries of the BIOS area,
// the RSDT it names, and the entries' addresses.
struct Discovery {
    std::vector<uint64_t> rsdps;
    uint64_t rsdt = 0;
    std::vector<uint64_t> entries;
};

Discovery discover(Board &board)
{
    Discovery d;
    Bytes area = peek(board, kBiosArea, kBiosAreaLength);
    for (std::size_t at = 0; at + 8 <= area.size(); at += 16) {
        if (std::memcmp(area.data() + at, "RSD PTR ", 8) == 0)
            d.rsdps.push_back(kBiosArea + at);
    }
    if (d.rsdps.size() != 1)
        return d;
    d.rsdt = sim::readLe32(peek(board, d.rsdps[0], AcpiTables::kRsdpLength), AcpiTables::kRsdpRsdtAddress);
    Bytes rsdt = table(board, d.rsdt);
    for (std::size_t at = AcpiTables::kHeaderLength; at + 4 <= rsdt.size(); at += 4)
        d.entries.push_back(sim::readLe32(rsdt, at));
    return d;
}

// The first RSDT entry with `signature`, 0 when none.
uint64_t entry(Board &board, const char *signature)
{
    for (uint64_t address : discover(board).entries) {
        if (text(peek(board, address, 4), 0, 4) == signature)
            return address;
    }
    return 0;
}

uint64_t fadtField(Board &board, std::size_t offset)
{
    uint64_t fadt = entry(board, "FACP");
    return fadt == 0 ? 0 : sim::readLe32(table(board, fadt), offset);
}

// The board component owning `port` in the I/O space, "" when none.
std::string portOwner(Board &board, uint16_t port)
{
    for (const sim::IoSpace::Claim &c : board.io().claims()) {
        if (port >= c.first && port <= c.last)
            return c.owner;
    }
    return "";
}

class AcpiTablesTest : public testing::Test {
  protected:
    AcpiTables &tables() { return board->component<AcpiTables>(AcpiTables::kComponentName); }

    Json profile = simtest::defaultProfile();
    std::unique_ptr<Board> board = build(profile);
};

TEST_F(AcpiTablesTest, RsdpIsOnA16ByteBoundaryOfTheBiosAreaWithAValidChecksum)
{
    Discovery d = discover(*board);
    ASSERT_EQ(d.rsdps.size(), 1u);
    const uint64_t rsdp = d.rsdps[0];
    EXPECT_EQ(rsdp % 16, 0u);
    EXPECT_GE(rsdp, 0xE0000u);
    EXPECT_LE(rsdp + AcpiTables::kRsdpLength - 1, 0xFFFFFu);
    EXPECT_EQ(rsdp, profileNumber(profile["acpi"]["rsdp"]));
    EXPECT_EQ(rsdp, tables().rsdp());

    // The plug-in matches "RSD PTR" at any byte offset of the area: its first match is this RSDP.
    Bytes area = peek(*board, kBiosArea, kBiosAreaLength);
    const std::string pattern = "RSD PTR";
    auto first = std::search(area.begin(), area.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(kBiosArea + uint64_t(first - area.begin()), rsdp);

    Bytes bytes = peek(*board, rsdp, AcpiTables::kRsdpLength);
    EXPECT_EQ(byteSum(bytes), 0) << "ACPI 1.0 checksum over the RSDP's 20 bytes";
    EXPECT_EQ(bytes[AcpiTables::kRsdpRevision], 0) << "revision 0: the RSDT, no XSDT";
    EXPECT_EQ(text(bytes, AcpiTables::kRsdpOemId, 6), "ZELK  ");
}

TEST_F(AcpiTablesTest, RsdtNamesTheMadtTheFadtAndTheHpetTable)
{
    Discovery d = discover(*board);
    ASSERT_NE(d.rsdt, 0u);
    EXPECT_EQ(d.rsdt, tables().rsdt());
    Bytes rsdt = table(*board, d.rsdt);
    EXPECT_EQ(text(rsdt, 0, 4), "RSDT");
    ASSERT_EQ(rsdt.size(), AcpiTables::kHeaderLength + 3 * 4);

    std::vector<std::string> signatures;
    for (uint64_t address : d.entries)
        signatures.push_back(text(peek(*board, address, 4), 0, 4));
    // The FADT is not the first entry: a search must look at the signatures.
    EXPECT_THAT(signatures, testing::ElementsAre("APIC", "FACP", "HPET"));
    EXPECT_THAT(d.entries, testing::ElementsAre(tables().madt(), tables().fadt(), tables().hpet()));
}

TEST_F(AcpiTablesTest, EveryTableSumsToZeroOverItsLength)
{
    struct Case {
        const char *signature;
        uint64_t address;
    };
    const uint64_t dsdt = fadtField(*board, AcpiTables::kFadtDsdt);
    const Case cases[] = {
        {"RSDT", discover(*board).rsdt},
        {"APIC", entry(*board, "APIC")},
        {"FACP", entry(*board, "FACP")},
        {"HPET", entry(*board, "HPET")},
        {"DSDT", dsdt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signature);
        ASSERT_NE(c.address, 0u);
        Bytes t = table(*board, c.address);
        ASSERT_GE(t.size(), AcpiTables::kHeaderLength);
        EXPECT_EQ(text(t, 0, 4), c.signature);
        EXPECT_EQ(byteSum(t), 0) << "over 0x" << std::hex << t.size() << " bytes";
    }
}

// The fields the plug-in reads follow the board the profile describes: its
// chipset's SMI command port and its PM1a event block, which the board decodes at those ports.
TEST(AcpiTablesFadt, FieldsThePlugInReadsMatchTheBoard)
{
    struct Case {
        const char *name;
        const char *smiCommandPort; // null: the default profile's
        const char *eventBlock;
        uint16_t expectedSmi;
        uint16_t expectedPm1a;
    };
    const Case cases[] = {
        {"default profile", nullptr, nullptr, 0xB2, 0x1800},
        {"moved ports", "0xB0", "0x1000", 0xB0, 0x1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json profile = simtest::defaultProfile();
        if (c.smiCommandPort != nullptr) {
            profile["chipset"]["smiCommandPort"] = c.smiCommandPort;
            profile["acpi"]["pm1"]["eventBlock"] = c.eventBlock;
        } else {
            EXPECT_EQ(profileNumber(profile["chipset"]["smiCommandPort"]), c.expectedSmi);
            EXPECT_EQ(profileNumber(profile["acpi"]["pm1"]["eventBlock"]), c.expectedPm1a);
        }
        std::unique_ptr<Board> board = build(profile);
        AcpiTables &tables = board->component<AcpiTables>(AcpiTables::kComponentName);
        uint64_t fadtAddress = entry(*board, "FACP");
        ASSERT_NE(fadtAddress, 0u);
        Bytes fadt = table(*board, fadtAddress);
        ASSERT_EQ(fadt.size(), AcpiTables::kFadtLength);

        uint32_t facs = sim::readLe32(fadt, 36);
        EXPECT_EQ(facs, tables.facs());
        EXPECT_EQ(text(peek(*board, facs, 4), 0, 4), "FACS");

        uint32_t dsdt = sim::readLe32(fadt, 40);
        EXPECT_EQ(dsdt, tables.dsdt());
        EXPECT_EQ(text(peek(*board, dsdt, 4), 0, 4), "DSDT");

        uint32_t smi = sim::readLe32(fadt, 48);
        EXPECT_EQ(smi, c.expectedSmi);
        EXPECT_EQ(portOwner(*board, uint16_t(smi)), "smi-command-port");

        uint32_t pm1a = sim::readLe32(fadt, 56);
        EXPECT_EQ(pm1a, c.expectedPm1a);
        EXPECT_EQ(fadt[AcpiTables::kFadtPm1EventLength], 4) << "PM1_EVT_LEN: status word, enable word";
        EXPECT_EQ(portOwner(*board, uint16_t(pm1a)), "pm1");
        EXPECT_EQ(portOwner(*board, uint16_t(pm1a + 2)), "pm1");
        EXPECT_EQ(portOwner(*board, uint16_t(pm1a + 0x30)), "pm1-release");
        // What the plug-in's enable wait reads there: GBL_EN, bit 21, set on a booted board.
        EXPECT_EQ(board->io().read(uint16_t(pm1a), 4).value & (1u << 21), 1u << 21);
    }
}

TEST_F(AcpiTablesTest, FacsIsAlignedAndItsGlobalLockStartsFree)
{
    uint64_t facs = fadtField(*board, AcpiTables::kFadtFirmwareCtrl);
    EXPECT_EQ(facs % 64, 0u) << "ACPI puts the FACS on a 64-byte boundary";
    Bytes bytes = table(*board, facs);
    ASSERT_GE(bytes.size(), 64u);
    EXPECT_EQ(text(bytes, 0, 4), "FACS");
    EXPECT_EQ(sim::readLe32(bytes, 16), 0u) << "the global lock: neither owned nor pending";
    EXPECT_EQ(tables().globalLock(), facs + 16);
}

// The DSDT declares its buffers as named 32-bit integers: NameOp (0x08), the name, DWordPrefix
// (0x0C), the value. Each name occurs once in the AML, so the plug-in's search for the name (Part
// 2.3) lands on the declaration and finds the value 5 bytes after the name's start.
TEST_F(AcpiTablesTest, DsdtDeclaresTheFirmwareBuffersAsNamed32BitIntegers)
{
    Bytes dsdt = table(*board, fadtField(*board, AcpiTables::kFadtDsdt));
    ASSERT_GT(dsdt.size(), AcpiTables::kHeaderLength);
    const std::span<const uint8_t> aml = tables().dsdtAml();
    EXPECT_EQ(dsdt, Bytes(aml.begin(), aml.end())) << "the DSDT in memory is iasl's output";

    struct Case {
        const char *name;
        uint64_t value;
    };
    const Case cases[] = {
        {"RAMB", profileNumber(profile["variableMailbox"]["address"])},
        {"KFLH", 0x7FD10000},
        {"KNVB", 0x7FD20000},
    };
    EXPECT_EQ(cases[0].value, 0x7FD00000u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> at;
        for (std::size_t i = AcpiTables::kHeaderLength; i + 4 <= dsdt.size(); i++) {
            if (std::memcmp(dsdt.data() + i, c.name, 4) == 0)
                at.push_back(i);
        }
        ASSERT_EQ(at.size(), 1u);
        const std::size_t name = at[0];
        ASSERT_LE(name + 4 + 1 + 4, dsdt.size());
        EXPECT_EQ(dsdt[name - 1], 0x08) << "NameOp";
        EXPECT_EQ(dsdt[name + 4], 0x0C) << "DWordPrefix";
        EXPECT_EQ(sim::readLe32(dsdt, name + 5), c.value);
    }
}

TEST_F(AcpiTablesTest, RegisteredFirmwareTablesAreTheTablesInMemory)
{
    struct Case {
        const char *signature;
        uint64_t address;
    };
    const Case cases[] = {
        {"FACP", entry(*board, "FACP")},
        {"FACS", fadtField(*board, AcpiTables::kFadtFirmwareCtrl)},
        {"DSDT", fadtField(*board, AcpiTables::kFadtDsdt)},
        {"APIC", entry(*board, "APIC")},
        {"HPET", entry(*board, "HPET")},
    };
    EXPECT_TRUE(board->firmwareTables().serviceAvailable());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signature);
        uint32_t id;
        std::memcpy(&id, c.signature, 4);
        const Bytes *copy = board->firmwareTables().find(kProviderAcpi, id);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(*copy, table(*board, c.address));
    }
}

// "kernel32.getSystemFirmwareTable": true (or absent) offers the tables, "failing" offers the
// function but it answers 0 as Wine's does, false takes the function away. Seen as the plug-in sees
// it, through LoadLibraryA and GetProcAddress on the process's board.
TEST(AcpiFirmwareTableService, FollowsTheProfile)
{
    enum class Expect { Present, Failing, Absent };
    struct Case {
        const char *name;
        std::optional<Json> value; // none: the key is left out
        Expect expect;
    };
    const Case cases[] = {
        {"absent key", std::nullopt, Expect::Present},
        {"true", Json(true), Expect::Present},
        {"\"failing\"", Json("failing"), Expect::Failing},
        {"false", Json(false), Expect::Absent},
    };
    const uint32_t facp = AcpiTables::kSignatureFadt;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json profile = simtest::defaultProfile();
        if (c.value)
            profile["kernel32"]["getSystemFirmwareTable"] = *c.value;
        else
            profile["kernel32"].erase("getSystemFirmwareTable");
        sim::boot(profile);
        Board &board = sim::board();

        HANDLE kernel32 = LoadLibraryA("kernel32.dll");
        ASSERT_NE(kernel32, nullptr);
        auto get =
            reinterpret_cast<GetSystemFirmwareTableFn>(GetProcAddress(kernel32, "GetSystemFirmwareTable"));
        if (c.expect == Expect::Absent) {
            EXPECT_EQ(get, nullptr);
            EXPECT_FALSE(board.firmwareTables().serviceAvailable());
            // The tables are in memory all the same, for the RSDP search.
            EXPECT_NE(entry(board, "FACP"), 0u);
            continue;
        }
        ASSERT_NE(get, nullptr);
        std::vector<uint8_t> buffer(4096, 0xEE);
        uint32_t size = get(kProviderAcpi, facp, buffer.data(), uint32_t(buffer.size()));
        if (c.expect == Expect::Failing) {
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(get(kProviderAcpi, AcpiTables::kSignatureDsdt, buffer.data(), 4096), 0u);
            continue;
        }
        Bytes fadt = table(board, entry(board, "FACP"));
        ASSERT_EQ(size, fadt.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), fadt);
    }

    Json profile = simtest::defaultProfile();
    profile["kernel32"]["getSystemFirmwareTable"] = "sometimes";
    EXPECT_THROW(build(profile), sim::ProfileError);
}

// As iasl prints a 32-bit field: eight upper-case hex digits.
std::string hex8(uint64_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// iasl reads the tables in memory as an ACPI table: the disassembly succeeds and the DSDT's text
// declares the buffers with their values.
TEST_F(AcpiTablesTest, IaslDisassemblesTheTablesInMemory)
{
    const std::filesystem::path iasl = ZL_IASL_PATH;
    if (!std::filesystem::exists(iasl))
        GTEST_SKIP() << "iasl is not at " << iasl;

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zlsim-acpi-" + std::to_string(ZL_TEST_PID));
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    struct Case {
        const char *file;
        uint64_t address;
    };
    const Case cases[] = {
        {"dsdt", fadtField(*board, AcpiTables::kFadtDsdt)},
        {"facp", entry(*board, "FACP")},
        {"facs", fadtField(*board, AcpiTables::kFadtFirmwareCtrl)},
        {"rsdt", discover(*board).rsdt},
    };
    std::map<std::string, std::string> dsl;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Bytes bytes = table(*board, c.address);
        ASSERT_FALSE(bytes.empty());
        const std::filesystem::path input = dir / (std::string(c.file) + ".dat");
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        const std::filesystem::path log = dir / (std::string(c.file) + ".log");
        const std::string command =
            "'" + iasl.string() + "' -d '" + input.string() + "' >'" + log.string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << readFile(log);
        const std::filesystem::path output = dir / (std::string(c.file) + ".dsl");
        ASSERT_TRUE(std::filesystem::exists(output)) << readFile(log);
        // iasl warns in its log and marks the field in its output.
        EXPECT_THAT(readFile(log), testing::Not(testing::HasSubstr("Incorrect checksum")));
        dsl[c.file] = readFile(output);
        EXPECT_THAT(dsl[c.file], testing::Not(testing::HasSubstr("Incorrect checksum")));
    }
    std::filesystem::remove_all(dir);

    EXPECT_THAT(dsl["dsdt"], testing::HasSubstr("DefinitionBlock (\"\", \"DSDT\""));
    EXPECT_THAT(dsl["dsdt"], testing::HasSubstr("Name (RAMB, 0x7FD00000)"));
    EXPECT_THAT(dsl["dsdt"], testing::HasSubstr("Name (KFLH, 0x7FD10000)"));
    EXPECT_THAT(dsl["dsdt"], testing::HasSubstr("Name (KNVB, 0x7FD20000)"));

    // iasl's names for the FADT fields at 36, 40, 48 and 56, and the FACS's lock field.
    EXPECT_THAT(dsl["facp"], testing::HasSubstr("FACS Address : " + hex8(tables().facs())));
    EXPECT_THAT(dsl["facp"], testing::HasSubstr("DSDT Address : " + hex8(tables().dsdt())));
    EXPECT_THAT(dsl["facp"], testing::HasSubstr("SMI Command Port : 000000B2"));
    EXPECT_THAT(dsl["facp"], testing::HasSubstr("PM1A Event Block Address : 00001800"));
    EXPECT_THAT(dsl["facs"], testing::HasSubstr("Global Lock : 00000000"));
    for (uint64_t address : {tables().madt(), tables().fadt(), tables().hpet()})
        EXPECT_THAT(dsl["rsdt"], testing::HasSubstr(hex8(address)));
}

} // namespace
