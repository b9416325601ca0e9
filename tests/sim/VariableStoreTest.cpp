// The UEFI variable store: GUID text and memory form, names, the "uefiVariables" profile section,
// its persistence across a save and a second boot, and the variables the default board carries.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/ProfileError.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/UefiVariableName.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"

namespace {

using sim::Guid;
using sim::Json;
using sim::UefiVariable;
using sim::VariableStore;
using simtest::kSetupGuid;

// Checks the variable store from its parts upward: GUID and name conversion, field access within
// one variable, loading and saving through a board profile, and the contents of the default board.
// The profile tests put a JSON list of variables into a small profile with withVariables, build a
// sim::Board from it and reach the store through storeOf. A test that needs a board holds it
// itself instead of using the shared one behind sim::board(), so what storeOf returns must not be
// used after that board is gone.
sim::VariableStore &storeOf(const sim::Board &board)
{
    return board.component<VariableStore>(VariableStore::kComponentName);
}

// Takes any JSON value, not just an array, so that the tests for malformed profiles can pass an
// object where the list belongs.
Json withVariables(Json variables)
{
    Json profile = simtest::smallProfile();
    profile["uefiVariables"] = std::move(variables);
    return profile;
}

// The data is given as two lines, one spaced byte by byte and one in groups of two bytes. Together
// they make the eight bytes 0 to 7, each equal to its own offset.
Json setupVariable()
{
    return Json::parse(R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
                            "attributes": 7, "data": ["00 01 02 03", "0405 0607"]}])");
}

// The first group 4A3CA68B is stored as 8B A6 3C 4A, while the fourth, 803D, stays 80 3D. Both
// directions are checked, so a swap missing from parse as well as from text() cannot cancel out
// unnoticed.
TEST(VariableGuid, MemoryFormHasTheFirstThreeGroupsLittleEndian)
{
    // GUIDs whose byte layout the firmware documents (capsule header, version-block marker).
    struct Case {
        const char *text;
        std::array<uint8_t, 16> bytes;
    } cases[] = {
        {"4A3CA68B-7723-48FB-803D-578CC1FEC44D",
         {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48, 0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}},
        {"4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD",
         {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A, 0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Guid> guid = Guid::parse(c.text);
        ASSERT_TRUE(guid.has_value());
        EXPECT_EQ(guid->bytes(), c.bytes);
        EXPECT_EQ(Guid::fromBytes(c.bytes).text(), c.text);
    }
    // Lower case and registry braces are the same GUID; the text comes back upper case, bare.
    EXPECT_EQ(Guid::parse("{4a3ca68b-7723-48fb-803d-578cc1fec44d}"), Guid::parse(cases[0].text));
}

TEST(VariableGuid, MalformedTextIsRefused)
{
    // The misplaced dash keeps the right length, 32 digits and four dashes, so counting characters
    // is not enough to catch it; the position of each dash has to be checked.
    const char *bad[] = {
        "",
        "4A3CA68B-7723-48FB-803D-578CC1FEC44",   // one digit short
        "4A3CA68B-7723-48FB-803D-578CC1FEC44D0", // one digit long
        "4A3CA68B77-23-48FB-803D-578CC1FEC44D",  // dash misplaced
        "4A3CA68B-7723-48FB-803D-578CC1FEC4G4",  // not hex
        "{4A3CA68B-7723-48FB-803D-578CC1FEC44D", // brace unmatched
        "4A3CA68B 7723 48FB 803D 578CC1FEC44D",
    };
    for (const char *text : bad)
        EXPECT_FALSE(Guid::parse(text).has_value()) << text;
}

TEST(VariableName, ConvertsBetweenUtf8AndUtf16)
{
    // Literals are split where a hex escape is followed by a letter that is itself a hex digit:
    // "\x9Fe" would be read as one escape. The last case is U+1F525: less 0x10000 it is 0xF525,
    // whose upper ten bits 0x3D give 0xD83D and lower ten bits 0x125 give 0xDD25.
    struct Case {
        const char *utf8;
        std::u16string utf16;
    } cases[] = {
        {"Setup", u"Setup"},
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         u"Gr\u00F6\u00DFe"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x94\xA5", u"\xD83D\xDD25"}, // beyond the BMP: a surrogate pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(sim::UefiVariableName::toUtf16(c.utf8), c.utf16);
        EXPECT_EQ(sim::UefiVariableName::toUtf8(c.utf16), c.utf8);
    }
    // In order: a sequence cut short, an overlong form of "/", an encoded surrogate (U+D800), a
    // code point above U+10FFFF, and a continuation byte with no lead byte.
    const char *badUtf8[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
    for (const char *text : badUtf8)
        EXPECT_FALSE(sim::UefiVariableName::toUtf16(text).has_value()) << text;
    // The length is passed explicitly, as a plain literal would end at the zero and test the valid
    // name "a". A zero inside a name is refused because the UTF-16 form ends at its first zero
    // unit.
    EXPECT_FALSE(sim::UefiVariableName::toUtf16(std::string("a\0b", 3)).has_value());
    // A high surrogate at the end, a low one with no high before it, a high one followed by an
    // ordinary letter, and an embedded zero.
    const std::u16string badUtf16[] = {u"\xD83D", u"\xDD25x",
                                       u"a\xD83D"
                                       u"b",
                                       std::u16string(u"a\0b", 3)};
    for (const std::u16string &units : badUtf16)
        EXPECT_FALSE(sim::UefiVariableName::toUtf8(units).has_value());
}

TEST(VariableField, ReadsAndWritesLittleEndianInsideTheDataOnly)
{
    UefiVariable v("Setup", *Guid::parse(kSetupGuid), UefiVariable::kSetupAttributes,
                   {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(v.readField(1, 2), 0x3322u);
    EXPECT_EQ(v.readField(0, 4), 0x44332211u);
    // A field that does not fit gives no value at all instead of a shortened one: offset 3 with
    // size 2 would end at 5, past the four bytes.
    EXPECT_FALSE(v.readField(3, 2).has_value());
    EXPECT_FALSE(v.readField(4, 1).has_value());
    // In 64 bits this offset plus 2 wraps round to 1, so a check that simply added the two would
    // accept it.
    EXPECT_FALSE(v.readField(UINT64_MAX, 2).has_value());
    EXPECT_FALSE(v.readField(0, 0).has_value());

    // The low two bytes of the value, DD and CC, are stored; AA and BB are dropped without making
    // the write fail.
    EXPECT_TRUE(v.writeField(1, 2, 0xAABBCCDD));
    EXPECT_EQ(v.data(), (std::vector<uint8_t>{0x11, 0xDD, 0xCC, 0x44}));
    // The field would end at 2 + 4 = 6. Its first two bytes do fit, yet they must not be written
    // either, which the unchanged data below shows.
    EXPECT_FALSE(v.writeField(2, 4, 0));
    EXPECT_EQ(v.data(), (std::vector<uint8_t>{0x11, 0xDD, 0xCC, 0x44}));

    // Known bits get their short names and the rest are shown together in hex: 0x41 is bit 0, NV,
    // plus 0x40, for which there is no name.
    EXPECT_EQ(UefiVariable::attributeText(7), "NV+BS+RT");
    EXPECT_EQ(UefiVariable::attributeText(0x41), "NV+0x40");
    EXPECT_EQ(UefiVariable::attributeText(0), "none");
}

TEST(VariableStoreProfile, ReadsNameGuidAttributesAndDataLines)
{
    auto board = sim::Board::fromProfile(withVariables(setupVariable()));
    const UefiVariable *setup = storeOf(*board).find("Setup", *Guid::parse(kSetupGuid));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->attributes(), 7u);
    EXPECT_EQ(setup->data(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Name and GUID must both match, and the name is compared with its case.
    EXPECT_EQ(storeOf(*board).find("Setup", *Guid::parse("8BE4DF61-93CA-11D2-AA0D-00E098032B8C")), nullptr);
    EXPECT_EQ(storeOf(*board).find("setup", *Guid::parse(kSetupGuid)), nullptr);
}

TEST(VariableStoreProfile, MalformedEntriesNameTheirKey)
{
    // The duplicate is written with a lower-case GUID, so entries have to be compared by parsed
    // value and not by text; the error names the second of the pair. In the last case the two
    // "Setup" entries differ in GUID and are accepted, which is why the error falls on index 2.
    struct Case {
        const char *entries; // the "uefiVariables" value
        const char *key;
        const char *expected;
    } cases[] = {
        {R"({"name": "Setup"})", "uefiVariables", "an array"},
        {R"([{"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": "00"}])",
         "uefiVariables[0].name", "the key is missing"},
        {R"([{"name": "", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": "00"}])",
         "uefiVariables[0].name", "a variable name"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5", "attributes": 7, "data": "00"}])",
         "uefiVariables[0].guid", "a GUID"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": "0x100000000",
              "data": "00"}])",
         "uefiVariables[0].attributes", "not above 0xFFFFFFFF"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7,
              "data": ["00 01", "0 2"]}])",
         "uefiVariables[0].data[1]", "hex bytes"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7,
              "data": "00 0x"}])",
         "uefiVariables[0].data", "hex bytes"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": []}])",
         "uefiVariables[0].data", "at least one byte"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": "00"},
             {"name": "Setup", "guid": "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9", "attributes": 3, "data": "01"}])",
         "uefiVariables[1]", "each name and GUID once"},
        {R"([{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "attributes": 7, "data": "00"},
             {"name": "Setup", "guid": "A3A3B874-7636-4182-BA1E-F52C584494E3", "attributes": 3, "data": "01"},
             7])",
         "uefiVariables[2]", "an object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        try {
            sim::Board::fromProfile(withVariables(Json::parse(c.entries)), "test profile");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            std::string message = e.what();
            // A find at position 0 means the message starts with this text. The colon after the
            // key matters: without it "uefiVariables[1]" would also match an error about
            // "uefiVariables[1].name".
            EXPECT_EQ(message.rfind(std::string("test profile: key ") + c.key + ":", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

TEST(VariableStoreProfile, MailboxMustSitInRam)
{
    Json profile = withVariables(setupVariable());
    // The record would start 16 bytes below 0x7FD00000, so 256 of its 272 bytes would land where
    // the mailbox tests place theirs. A start outside RAM is enough to refuse it.
    profile["variableMailbox"] = {{"address", "0x7FCFFFF0"}}; // between the two RAM regions
    try {
        sim::Board::fromProfile(profile, "test profile");
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_NE(std::string(e.what()).find("key variableMailbox.address: got 0x7FCFFFF0"),
                  std::string::npos)
            << e.what();
    }
}

TEST(VariableStoreProfile, ChangesSurviveASaveAndASecondBoot)
{
    // The inner block ends the first board's life before the file is loaded again, so the second
    // board can know the changes from the file alone.
    simtest::TempProfile file(withVariables(setupVariable()));
    {
        auto board = sim::Board::fromFile(file.path());
        VariableStore &store = storeOf(*board);
        // Little-endian, so byte 6 becomes 0xEF and byte 7 becomes 0xBE, the end of the data
        // expected after the reload.
        ASSERT_TRUE(store.find("Setup", *Guid::parse(kSetupGuid))->writeField(6, 2, 0xBEEF));
        // Forty bytes make two full lines of sixteen and one of eight. Byte 33 is the second of
        // the third line, so the mark shows that the line breaks shift nothing. The non-ASCII name
        // is there to go through the JSON file as well.
        std::vector<uint8_t> big(40);
        big[33] = 0x5A;
        // put adds the new variable behind those already held, and the order is kept in the file:
        // the checks below expect "Setup" at index 0 and this one at index 1.
        store.put(UefiVariable("Gr\xC3\xB6\xC3\x9F"
                               "e",
                               *Guid::parse("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"),
                               UefiVariable::kNonVolatile, big));
        board->save();
    }
    auto again = sim::Board::fromFile(file.path());
    const VariableStore &store = storeOf(*again);
    ASSERT_EQ(store.variables().size(), 2u);
    EXPECT_EQ(store.variables()[0].data(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0xEF, 0xBE}));
    const UefiVariable &added = store.variables()[1];
    EXPECT_EQ(added.name(), "Gr\xC3\xB6\xC3\x9F"
                            "e");
    EXPECT_EQ(added.guid().text(), "8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
    EXPECT_EQ(added.attributes(), UefiVariable::kNonVolatile);
    EXPECT_EQ(added.size(), 40u);
    EXPECT_EQ(added.data()[33], 0x5A);
    // Saved in lines of sixteen bytes, the last one short.
    Json saved = again->profile()["uefiVariables"][1]["data"];
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].get<std::string>(), "00 5A 00 00 00 00 00 00");
}

TEST(VariableStoreProfile, ABoardWithoutVariablesSavesNoSection)
{
    // The store is present even when the profile has no section for it, but the mailbox exists
    // only with its own section. That is why the mailbox is looked for with find, which answers
    // null when there is none.
    auto board = sim::Board::fromProfile(simtest::smallProfile());
    EXPECT_TRUE(storeOf(*board).variables().empty());
    EXPECT_FALSE(board->profile().contains("uefiVariables"));
    EXPECT_EQ(board->find<sim::VariableMailbox>(sim::VariableMailbox::kComponentName), nullptr);
}

// Every variable the item catalogue reads or writes, with the end of the furthest field it uses.
struct CatalogueVariable {
    const char *name;
    const char *guid;
    // Offset of the last byte used plus one, so it compares directly with size(): a field byte at
    // 0xD18 needs at least 3353 bytes.
    std::size_t fieldsEnd;
};

constexpr CatalogueVariable kCatalogueVariables[] = {
    {"Setup", kSetupGuid, 0xD18 + 1},            // "Boot mode after G3"
    {"ZelkVexfanSetupData", kSetupGuid, 6 * 28}, // six 28-byte fan records
    {"ZelkFanSetupFeatures", kSetupGuid, 6 + 1}, // DetectMode of fan code 6
    {"ZelkHwmDeviceStatus", kSetupGuid, 22 + 1}, // "Chassis Fan 2" flag byte
    {"CpuTempMaxLimit", "4034591C-48EA-4CDC-864F-E7CB61CFD0F2", 1},
    {"VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 0x516 + 1}, // graphics LLC
    {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3", 19 + 1},
    {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 76 + 1},
    {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 1304 + 1},
    {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 891 + 1},
    {"OsIndications", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", 1},
    {"SetupLedData", kSetupGuid, 4 + 1},
};

TEST(VariableDefaultProfile, HoldsEveryVariableTheCatalogueUsesLargeEnough)
{
    auto board = sim::Board::fromDefault();
    const VariableStore &store = storeOf(*board);
    for (const CatalogueVariable &c : kCatalogueVariables) {
        SCOPED_TRACE(c.name);
        const UefiVariable *v = store.find(c.name, *Guid::parse(c.guid));
        ASSERT_NE(v, nullptr);
        // More data than needed is fine, but with less a field read would return no value and the
        // mailbox would answer 0 with FieldOutsideData.
        EXPECT_GE(v->size(), c.fieldsEnd);
        EXPECT_EQ(v->attributes(), UefiVariable::kSetupAttributes);
    }
    EXPECT_EQ(board->component<sim::VariableMailbox>(sim::VariableMailbox::kComponentName).address(),
              0x7FD00000u);
}

TEST(VariableDefaultProfile, PowerOptionsHoldTheFirmwareDefaultSet)
{
    // The "default" column of the power-saving switch: what the options hold when nobody tuned them.
    struct Case {
        const char *name;
        const char *guid;
        uint64_t offset;
        uint64_t value;
    } cases[] = {
        {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 10, 1},    // SpeedStep
        {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 21, 0xFF}, // C states
        {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32", 76, 0xFF}, // package C-state limit
        {"Setup", kSetupGuid, 83, 1},                                   // PCIe native power management
        {"Setup", kSetupGuid, 84, 0},                                   // native ASPM
        {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 1304, 0},  // DMI link ASPM
        {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 284, 4},   // ASPM
        {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 174, 0},
        {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 173, 0},
        {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4", 891, 0},
    };
    auto board = sim::Board::fromDefault();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " byte " + std::to_string(c.offset));
        const UefiVariable *v = storeOf(*board).find(c.name, *Guid::parse(c.guid));
        ASSERT_NE(v, nullptr);
        // readField returns an optional, so a variable too short for the offset fails this
        // comparison instead of passing as 0, which several rows expect.
        EXPECT_EQ(v->readField(c.offset, 1), c.value);
    }
}

TEST(VariableDefaultProfile, OverclockingDataAgreesWithTheProcessor)
{
    auto board = sim::Board::fromDefault();
    const UefiVariable *ap = storeOf(*board).find("VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",
                                                  *Guid::parse("A3A3B874-7636-4182-BA1E-F52C584494E3"));
    ASSERT_NE(ap, nullptr);
    // The firmware's default P-core group ratios are the turbo ratio limits it programmed.
    uint64_t limits = *board->msrs().read(0x1AD);
    // Byte 0 is the number of groups, and it has to agree with the eight passes of the loop below.
    EXPECT_EQ(ap->readField(0, 1), 8u); // eight P-core groups
    for (unsigned group = 0; group < 8; group++)
        EXPECT_EQ(ap->readField(2 + group, 1), (limits >> (8 * group)) & 0xFF) << "group " << group;
}

} // namespace
