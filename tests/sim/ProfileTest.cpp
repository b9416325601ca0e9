/*
 * Checks how a board profile, a JSON document, becomes a simulated board or is refused with a
 * ProfileError whose text names the place. The tables of bad values and unknown keys alter a
 * parsed profile that is otherwise valid and hand it to buildError, which gives back the error
 * text. Syntax errors, repeated keys and layout are lost once text is parsed, so the tests for
 * them go through a temporary file and Board::fromFile. The remaining tests build boards and read
 * registers, memory and ports back, and two of them save a changed MSR and look at the result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/ProfileError.h"

namespace {

// Gives the text of the refusal, or "accepted" when a board was built, so a caller compares
// strings either way and a profile accepted by mistake shows up as that word. Only ProfileError is
// caught: an exception of another type leaves the helper and fails the test.
std::string buildError(const sim::Json &profile)
{
    try {
        sim::Board::fromProfile(profile, "boards/test.json");
    } catch (const sim::ProfileError &e) {
        return e.what();
    }
    return "accepted";
}

TEST(Profile, BadValuesNameTheFileTheKeyWhatWasGotAndWhatWasExpected)
{
    struct Case {
        const char *patch; // merged into the small profile
        const char *message;
    } cases[] = {
        {R"({"msrs": {"0x1A0": "0x1G"}})",
         R"(boards/test.json: key msrs.0x1A0: got "0x1G" but expected a number or a "0x..." string)"},
        {R"({"msrs": {"0x1A0": -1}})", R"(key msrs.0x1A0: got -1 but expected a number)"},
        {R"({"msrs": {"0x1A0": 1.5}})", R"(key msrs.0x1A0: got 1.5 but expected a number)"},
        {R"({"msrs": {"0x1A0": "0x10000000000000000"}})", R"(key msrs.0x1A0: got "0x10000000000000000")"},
        {R"({"msrs": {"MISC": 1}})",
         R"(key msrs.MISC: got the key "MISC" but expected a key that is a number)"},
        {R"({"msrs": {"0x100000000": 1}})", R"(not above 0xFFFFFFFF)"},
        {R"({"cpuid": {"0x1": [1, 2, 3]}})",
         R"(key cpuid.0x1: got [1,2,3] but expected [eax, ebx, ecx, edx])"},
        {R"({"cpuid": {"0x1": [1, 2, 3, "0x100000000"]}})", R"(key cpuid.0x1[3]: got "0x100000000")"},
        {R"({"chipset": {"smiCommandPort": "0x10000"}})", R"(key chipset.smiCommandPort: got "0x10000")"},
        {R"({"chipset": {"smiCommandPort": "0x70"}})",
         R"(cmos claims ports 0x70-0x71, which overlap ports 0x70-0x70 of smi-command-port)"},
        {R"({"memory": {"ram": [{"base": "0x0"}]}})", R"(key memory.ram[0].length: got nothing)"},
        {R"({"memory": {"ram": {"base": 0}}})", R"(key memory.ram: got {"base":0} but expected an array)"},
        {R"({"memory": {"ram": [{"name": "a", "base": 0, "length": "0x1000"},
                                {"name": "b", "base": "0x800", "length": "0x1000"}]}})",
         R"(memory region b 0x800-0x17FF overlaps region a 0x0-0xFFF)"},
        {R"({"memory": {"allocationWindow": {"base": "0x10000000", "last": "0x100000000"}}})",
         R"(allocation window 0x10000000-0x100000000 is not a range below 4 GiB)"},
        {R"({"clock": 10})", R"(key clock: got 10 but expected an object)"},
        {R"({"kernel32": {"getSystemFirmwareTable": "yes"}})",
         R"(key kernel32.getSystemFirmwareTable: got "yes" but expected true, false or "failing")"},
        {R"({"board": {"name": 7}})", R"(key board.name: got 7 but expected a string)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patch);
        sim::Json profile = simtest::smallProfile();
        // A merge patch joins objects key by key but replaces arrays and plain values whole. So
        // {"clock": 10} takes the place of the entire clock section, and a patched ram list is the
        // only list left, which is why the message says memory.ram[0] whatever the small profile
        // holds.
        profile.merge_patch(sim::Json::parse(c.patch));
        std::string message = buildError(profile);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(Profile, KeysTheBoardDoesNotHaveAreRefusedWithTheirPath)
{
    // Here the whole message is compared, not a fragment, so a row without a "did you mean" also
    // proves that no suggestion was made.
    struct Case {
        const char *object;   // JSON pointer to the object that gets the key
        const char *replaced; // the key it stands in for ("" = a key added beside the others)
        const char *key;
        const char *message;
    } cases[] = {
        {"", "secureFlash", "secureflash",
         "boards/test.json: key secureflash is not a key of a board profile (did you mean secureFlash?)"},
        {"", "", "colour", "boards/test.json: key colour is not a key of a board profile"},
        {"/secureFlash", "verifyKinds", "verifyKind",
         "boards/test.json: key secureFlash.verifyKind is not a key of a board profile (did you mean "
         "verifyKinds?)"},
        {"/memory/ram/1", "name", "nmae",
         "boards/test.json: key memory.ram[1].nmae is not a key of a board profile (did you mean name?)"},
        // A required key misspelt is missing, and the message says which member may be meant.
        {"/memory/ram/1", "base", "bse",
         "boards/test.json: key memory.ram[1].base: got nothing but expected a value (the key is missing; "
         "is bse meant?)"},
        // Two known keys are as near: no guess.
        {"/pchGpio/pads/0x08000013", "", "dw2",
         "boards/test.json: key pchGpio.pads.0x08000013.dw2 is not a key of a board profile"},
        {"/acpi/pm1", "eventBlock", "eventblock",
         "boards/test.json: key acpi.pm1.eventblock is not a key of a board profile (did you mean "
         "eventBlock?)"},
    };
    const sim::Json shipped = sim::BoardBuilder::parse(std::string(sim::defaultProfileText()), "default");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        sim::Json profile = shipped;
        // An empty pointer means the whole document, and /memory/ram/1 the second RAM region. On a
        // document that may be changed, a pointer to a missing member creates it as null, so the
        // object check below is what catches a row whose pointer no longer fits the shipped
        // profile.
        sim::Json &object = profile[sim::Json::json_pointer(c.object)];
        ASSERT_TRUE(object.is_object());
        sim::Json value = 1;
        // Moving the old value to the new name keeps the profile the same but for the spelling.
        // With base renamed to bse the required key is gone, and the message is then about the
        // missing base. A key that is merely added gets the value 1.
        if (*c.replaced != '\0') {
            ASSERT_TRUE(object.contains(c.replaced));
            value = object[c.replaced];
            object.erase(c.replaced);
        }
        object[c.key] = value;
        EXPECT_EQ(buildError(profile), c.message);
    }
}

TEST(Profile, ShippedProfilesBootAndKeepTheirDescriptiveKeys)
{
    for (const char *name : {"default.json", "locked.json", "no-ecores.json", "turbo-off.json", "no-igd.json",
                             "locked-6p4e.json", "gen3.json"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZL_SIM_PROFILE_DIR) + "/" + name;
        std::unique_ptr<sim::Board> board;
        // Has to be an assertion that ends the test, because board is still null after a throw and
        // the next lines use it.
        ASSERT_NO_THROW(board = sim::Board::fromFile(path));
        EXPECT_TRUE(board->profile()["board"].contains("vendor"));
        EXPECT_TRUE(board->io().isClaimed(0xB2));
    }
}

TEST(Profile, TopLevelMustBeAnObject)
{
    EXPECT_EQ(buildError(sim::Json::array()),
              "boards/test.json: key (top level): got [] but expected an object describing the board");
}

TEST(Profile, FilesThatCannotBeReadOrParsedAreNamed)
{
    simtest::TempProfile broken("{ \"memory\": { \"ram\": [ }");
    try {
        sim::Board::fromFile(broken.path());
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        // rfind with position 0 can match only at the start, so this is a starts-with test. The
        // parser's own description after the colon is left open.
        EXPECT_EQ(std::string(e.what()).rfind(broken.path() + ": not valid JSON: ", 0), 0u) << e.what();
    }
    try {
        sim::Board::fromFile(broken.path() + ".missing");
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(broken.path() + ".missing: cannot be read", 0), 0u) << e.what();
    }
    // A directory exists and yet cannot be read as a profile; the message has to give that reason,
    // so it is compared whole.
    const std::string folder = std::filesystem::path(broken.path()).parent_path().string();
    try {
        sim::Board::fromFile(folder);
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_EQ(std::string(e.what()), folder + ": cannot be read: it is a directory");
    }
}

// Text the parser would read without complaint but not as its author meant: a key given twice (one
// of the two would be dropped unseen) or a value nested far past any board key (which would run the
// loader out of stack) is refused, with the key, before the board is built.
TEST(Profile, KeysGivenTwiceAndValuesNestedTooDeepAreRefusedWhileParsing)
{
    // Much deeper than the limit of 64 the messages state: a text just over it would show the
    // refusal, but not that deep input is stopped before recursion uses up the stack.
    const std::size_t deep = 100000;
    struct Case {
        const char *what;
        std::string text;
        std::string message; // after "PATH: "
    } cases[] = {
        {"a section twice", R"({"clock": {"tickCountQueryMicroseconds": 0}, "clock": {}})",
         "key clock: got a second member of that name in one object but expected each key once"},
        {"a key twice in a section",
         R"({"clock": {"tickCountQueryMicroseconds": 0, "tickCountQueryMicroseconds": 5}})",
         "key clock.tickCountQueryMicroseconds: got a second member of that name"},
        {"a key twice in an array's element",
         R"({"memory": {"ram": [{"base": 0, "length": 16}, {"base": 0, "length": 16, "base": 64}]}})",
         "key memory.ram[1].base: got a second member of that name"},
        {"arrays nested too deep", R"({"board": )" + std::string(deep, '[') + std::string(deep, ']') + "}",
         "key board: got a value nested more than 64 levels deep but expected the few levels a board profile "
         "has"},
        {"objects nested too deep",
         [&] {
             // Builds {"memory": {"a": {"a": ... 1}}}: one outer object and deep inner ones, hence
             // the deep + 1 closing braces. The braces balance, so the nesting is the only thing
             // to refuse.
             std::string text = R"({"memory": )";
             for (std::size_t i = 0; i < deep; i++)
                 text += R"({"a": )";
             return text + "1" + std::string(deep + 1, '}');
         }(),
         "key memory: got a value nested more than 64 levels deep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        simtest::TempProfile file(c.text);
        try {
            sim::Board::fromFile(file.path());
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(file.path() + ": " + c.message, 0), 0u) << e.what();
        }
    }
    // The same key in two objects is no repetition.
    EXPECT_NO_THROW(
        sim::BoardBuilder::parse(R"({"a": {"name": 1}, "b": [{"name": 2}, {"name": 3}]})", "test"));
}

// Values and keys both take several spellings: the key "17" is decimal and names register 0x11,
// while "0xFF", "255" and the JSON number 255 are one value. The largest 64-bit value is given as
// text and must arrive with every bit, which a signed or floating-point step in between would
// lose.
TEST(Profile, NumbersMayBeJsonNumbersOrStrings)
{
    sim::Json profile = simtest::smallProfile();
    profile["msrs"] = {{"0x10", 255}, {"17", "0xFF"}, {"0x12", "255"}, {"0x13", "0xFFFFFFFFFFFFFFFF"}};
    auto board = sim::Board::fromProfile(profile);
    EXPECT_EQ(*board->msrs().read(0x10), 255u);
    EXPECT_EQ(*board->msrs().read(0x11), 255u);
    EXPECT_EQ(*board->msrs().read(0x12), 255u);
    EXPECT_EQ(*board->msrs().read(0x13), UINT64_MAX);
}

TEST(Profile, EmbeddedDefaultDescribesTheBoard)
{
    auto board = sim::Board::fromDefault();
    EXPECT_NE(board->name().find("Z790"), std::string::npos);
    EXPECT_TRUE(board->profilePath().empty());
    // The legacy area with the BIOS area inside it, and the firmware-reserved megabyte.
    auto bios = board->memory().map(0xE0000, 0x20000);
    EXPECT_EQ(bios.status, sim::PhysicalMemory::MapStatus::Backed);
    auto reserved = board->memory().map(0x7FD00000, 0x100000);
    EXPECT_EQ(reserved.status, sim::PhysicalMemory::MapStatus::Backed);
    auto block = board->driver().allocate(0x1000);
    ASSERT_TRUE(block.has_value());
    // The block is one page of 0x1000 bytes, so the highest start that keeps it below 0x20000000
    // is 0x1FFFF000: 0x1FFFF000 + 0xFFF = 0x1FFFFFFF.
    EXPECT_GE(block->phys, 0x10000000u);
    EXPECT_LE(block->phys, 0x1FFFF000u);
    EXPECT_EQ(board->clock().tickQueryCost(), 10u);
    EXPECT_TRUE(board->io().isClaimed(0xB2));
}

// The changed value is read from a second board built from the file, so it must have passed
// through save; the first board would show it even if nothing was written. The untouched 0x1A0
// checks that a save keeps a register nobody wrote.
TEST(Profile, SavedProfileRoundTripsMsrChanges)
{
    simtest::TempProfile file(simtest::smallProfile());
    auto board = sim::Board::fromFile(file.path());
    ASSERT_TRUE(board->driver().writeMsr(0x1AD, 0x3C3C3C3C3C3C3C3C));
    board->save();
    auto again = sim::Board::fromFile(file.path());
    EXPECT_EQ(*again->msrs().read(0x1AD), 0x3C3C3C3C3C3C3C3Cu);
    EXPECT_EQ(*again->msrs().read(0x1A0), 0x850089u);
}

// A save after a change writes the profile back in its author's form: the keys in their order, the
// indent unit and line ends as loaded, the final line break as it was; only the changed value differs.
TEST(Profile, SavedProfileKeepsTheFormItWasWrittenIn)
{
    // The shipped profile with its sections in reverse order and the keys of each RAM region reversed.
    sim::Json shipped = sim::BoardBuilder::parse(std::string(sim::defaultProfileText()), "default");
    // The reversed order differs from the shipped one, so a save that fell back on the shipped
    // order would move lines and fail the comparison below.
    sim::Json reordered = sim::Json::object();
    for (auto it = shipped.rbegin(); it != shipped.rend(); ++it)
        reordered[it.key()] = it.value();
    for (sim::Json &ram : reordered["memory"]["ram"]) {
        sim::Json keys = sim::Json::object();
        for (auto it = ram.rbegin(); it != ram.rend(); ++it)
            keys[it.key()] = it.value();
        ram = keys;
    }
    // Splits at \n only, so a \r stays at the end of its line and is compared too, and a final
    // line break gives an empty last entry: "a\r\nb\n" becomes "a\r", "b" and "".
    auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        out.push_back(text.substr(start));
        return out;
    };
    struct Case {
        const char *form;
        std::string text;
    } cases[] = {
        {"two spaces, no final line break", reordered.dump(2)},
        {"a tab, a final line break", reordered.dump(1, '\t') + "\n"},
        {"a byte order mark, four spaces", "\xEF\xBB\xBF" + reordered.dump(4) + "\n"},
        {"three spaces, CRLF line ends",
         [&] {
             // The dump is given a final line break, so the last entry of lines is empty and gets
             // a \r\n of its own. Cutting two characters at the end removes it, and the text ends
             // in one CRLF after the closing brace.
             std::string text;
             for (const std::string &line : lines(reordered.dump(3) + "\n"))
                 text += line + "\r\n";
             return text.substr(0, text.size() - 2);
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        simtest::TempProfile file(c.text);
        auto board = sim::Board::fromFile(file.path());
        ASSERT_TRUE(board->driver().writeMsr(0x1AD, 0x3C3C3C3C3C3C3C3C));
        board->save();
        // Opened as binary, since a text-mode stream on Windows would turn \r\n into \n and hide a
        // changed line end.
        std::ifstream in(file.path(), std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        std::vector<std::string> before = lines(c.text), after = lines(saved);
        ASSERT_EQ(after.size(), before.size()) << saved.substr(0, 400);
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < before.size(); i++) {
            if (after[i] != before[i])
                changed.push_back(after[i]);
        }
        ASSERT_EQ(changed.size(), 1u) << (changed.empty() ? std::string("nothing changed") : changed[0]);
        EXPECT_NE(changed[0].find("\"0x1AD\": \"0x3C3C3C3C3C3C3C3C\""), std::string::npos) << changed[0];
        EXPECT_EQ(before.back(), after.back()); // "}" or "" after a final line break
    }
}

} // namespace
