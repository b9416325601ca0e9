// The zlboard tool run as a process over copies of the default board profile: what it shows of the
// UEFI variable store, the fields it writes back to the profile, and the mistakes it refuses without
// touching the file.
#include "FileState.h"
#include "JsonBytes.h"
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;
using testing::HasSubstr;
using testing::StartsWith;

// Has to match the GUID of Setup in the default profile, since entryOf finds an entry by name and
// GUID together.
constexpr const char *kSetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
// A variable of the tests' own, added to the copy of the default profile: 20 bytes 01 to 14.
constexpr const char *kProbeName = "ZlboardProbe";
// Some tests also use this GUID for a second Setup or for a variable called Fresh. That does not
// clash with the probe, because name and GUID together identify a variable.
constexpr const char *kProbeGuid = "5E1F0C2A-0B3D-4E6F-8A9B-0C1D2E3F4A5B";
constexpr std::size_t kProbeSize = 20;

// The bytes of a profile entry's "data": hex pairs with blanks between bytes, in lines or one string.
std::vector<uint8_t> entryData(const Json &entry)
{
    return jsonBytes(entry.at("data"));
}

// A profile may hold the attributes as text or as a number, while the tool reports a number, so
// both forms are brought to one before comparing. Base 0 lets the text's prefix choose the radix:
// "0x7" gives 7, "7" gives 7 as well, and "010" would be octal 8.
uint64_t entryAttributes(const Json &entry)
{
    const Json &attributes = entry.at("attributes");
    return attributes.is_string() ? std::stoull(attributes.get<std::string>(), nullptr, 0)
                                  : attributes.get<uint64_t>();
}

// Returns a reference into the profile passed in, so callers can erase parts of the entry in
// place. The reference does not outlive a change that moves the array's entries. The match is
// exact, including the case of the GUID, and a missing entry throws, which GoogleTest turns into a
// failure of the running test.
Json &entryOf(Json &profile, const std::string &name, const std::string &guid)
{
    for (Json &entry : profile.at("uefiVariables")) {
        if (entry.at("name") == name && entry.at("guid") == guid)
            return entry;
    }
    throw std::runtime_error("the profile has no variable " + name + " " + guid);
}

// Splits at runs of blanks, so rows can be compared without depending on how wide the tool pads
// its columns.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

class ZlboardTool : public ZlboardTest {
  protected:
    // The default profile with the probe variable added, as a file zlboard may change; `edit` changes
    // the profile before it is written.
    std::string boardCopy(const std::function<void(Json &)> &edit = {}) const
    {
        Json profile = defaultProfile();
        // The data is given as two strings to cover the form with several lines; 16 bytes in the
        // first and 4 in the second make 20.
        profile.at("uefiVariables")
            .push_back({{"name", kProbeName},
                        {"guid", kProbeGuid},
                        {"attributes", "0x7"},
                        {"data", {"01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "11 12 13 14"}}});
        // Runs after the probe was added, so an edit can reach the probe as the last entry of
        // uefiVariables. The file is the same board.json on each call, so a later copy in the same
        // test replaces an earlier one unless that was renamed first.
        if (edit)
            edit(profile);
        return writeBoard(profile);
    }

    // Exit code 1, nothing on stdout, and one line on stderr that holds `message`.
    void expectFailure(const std::vector<std::string> &arguments, const std::string &message) const
    {
        ZlboardRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, StartsWith("zlboard: "));
        EXPECT_THAT(result.err, HasSubstr(message));
        // One newline in all, and it is the last character: together the two checks hold the
        // message to a single, complete line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    }
};

// ctest selects these with -R zlboard: the suite carries the program's name.
using zlboard = ZlboardTool;

TEST_F(zlboard, VarsListsEveryVariableWithItsGuidAttributesAndSize)
{
    std::string board = boardCopy();
    // The expected values come from the file that the tool itself reads, not from the profile in
    // memory.
    Json profile = Json::parse(readFile(board));
    const Json &entries = profile.at("uefiVariables");

    Json list = succeedJson({"--board", board, "vars"});
    // Asserted first, because the loop indexes both lists in step. That also holds the tool to
    // listing the variables in the profile's order.
    ASSERT_EQ(list.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(entries[i].at("name").get<std::string>());
        EXPECT_EQ(list[i].at("name"), entries[i].at("name"));
        EXPECT_EQ(list[i].at("guid"), entries[i].at("guid"));
        EXPECT_EQ(list[i].at("attributes").get<uint64_t>(), entryAttributes(entries[i]));
        // The size is not a field of the profile: it is the number of bytes that the hex text
        // decodes to.
        EXPECT_EQ(list[i].at("size").get<std::size_t>(), entryData(entries[i]).size());
    }

    std::size_t setupSize = entryData(entryOf(profile, "Setup", kSetupGuid)).size();
    ASSERT_GT(setupSize, 0u);
    std::istringstream text(succeed({"--board", board, "vars"}).out);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(text, line);)
        rows.push_back(words(line));
    // The row must consist of exactly these five words. Attributes 0x7 are spelled out as NV (1),
    // BS (2) and RT (4).
    std::vector<std::string> setupRow{"Setup", kSetupGuid, "0x7", "NV+BS+RT", std::to_string(setupSize)};
    EXPECT_NE(std::find(rows.begin(), rows.end(), setupRow), rows.end()) << "no row for Setup of that size";
}

TEST_F(zlboard, VarShowsAFieldsBytesAndTheirLittleEndianValue)
{
    // In the probe the byte at offset n holds n + 1, so the expected bytes follow from the offset:
    // 2 with size 4 gives 03 04 05 06, read with the lowest byte first as 0x06050403. Offsets are
    // typed in decimal as well as in hex, and two fields end exactly at the last byte.
    struct Case {
        const char *offset;
        const char *size;
        std::vector<uint8_t> bytes;
        std::optional<uint64_t> value; // only fields of 1, 2, 4 or 8 bytes are read as a number
    } cases[] = {
        {"0", "1", {0x01}, 0x01},
        {"0x1", "2", {0x02, 0x03}, 0x0302},
        {"2", "4", {0x03, 0x04, 0x05, 0x06}, 0x06050403},
        {"0xC", "8", {0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14}, 0x14131211100F0E0Dull},
        {"0x13", "1", {0x14}, 0x14},
        {"7", "3", {0x08, 0x09, 0x0A}, std::nullopt},
        {"0", "20", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, std::nullopt},
    };
    std::string board = boardCopy();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("offset ") + c.offset + " size " + c.size);
        Json field =
            succeedJson({"--board", board, "var", kProbeName, "--offset", c.offset, "--size", c.size});
        EXPECT_EQ(jsonBytes(field.at("bytes")), c.bytes);
        // For sizes that are not read as a number, such as 3 or 20, the key must be there and hold
        // null.
        EXPECT_EQ(field.at("value"), c.value ? Json(*c.value) : Json(nullptr));
    }

    std::string text = succeed({"--board", board, "var", kProbeName, "--offset", "1", "--size", "2"}).out;
    EXPECT_THAT(text, HasSubstr("02 03\n"));
    // The bytes 02 03 make 3 × 256 + 2 = 770.
    EXPECT_THAT(text, HasSubstr("0x0302 (770)\n"));
}

TEST_F(zlboard, VarWithoutAFieldDumpsTheWholeDataSixteenBytesALine)
{
    std::string board = boardCopy();
    std::string text = succeed({"--board", board, "var", kProbeName}).out;
    // The offsets are in hex, so the second line, which starts at byte 16, is labelled 0010. The
    // last line ends straight after its four bytes, without padding. The newline at the front
    // makes sure that the dump starts on a line of its own.
    EXPECT_THAT(text, HasSubstr("\n0000  01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n"
                                "0010  11 12 13 14\n"));
    EXPECT_THAT(text, HasSubstr(kProbeGuid));

    Json profile = Json::parse(readFile(board));
    Json setup = succeedJson({"--board", board, "var", "Setup"});
    EXPECT_EQ(jsonBytes(setup.at("data")), entryData(entryOf(profile, "Setup", kSetupGuid)));
}

TEST_F(zlboard, SetVarSavesTheFieldAndChangesNothingElseInTheProfile)
{
    // offset, bytes and value say what must be read back, independently of the way the field was
    // typed in. A value is stored lowest byte first, so 0x1234 in two bytes becomes 34 12. Bytes
    // given with --data are stored in the order typed, so DE AD BE EF reads back as the number
    // 0xEFBEADDE. The guid is for the test's own lookup; just one case also passes it to the tool.
    struct Case {
        const char *name;
        const char *guid;
        std::vector<std::string> field; // the arguments after the name
        uint64_t offset;
        std::vector<uint8_t> bytes;
        std::optional<uint64_t> value;
    } cases[] = {
        {"Setup",
         kSetupGuid,
         {"--offset", "0x10", "--value", "0x1234", "--size", "2"},
         0x10,
         {0x34, 0x12},
         0x1234},
        {"Setup",
         kSetupGuid,
         {"--guid", kSetupGuid, "--offset", "0", "--value", "0xCAFEBABE", "--size", "4"},
         0,
         {0xBE, 0xBA, 0xFE, 0xCA},
         0xCAFEBABE},
        // Up to the last byte of the data.
        {kProbeName,
         kProbeGuid,
         {"--offset", "12", "--value", "0x0102030405060708", "--size", "8"},
         12,
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
         0x0102030405060708},
        {kProbeName, kProbeGuid, {"--offset", "0", "--value", "255", "--size", "1"}, 0, {0xFF}, 0xFF},
        {kProbeName,
         kProbeGuid,
         {"--offset", "0x3", "--data", "de:ad be EF"},
         3,
         {0xDE, 0xAD, 0xBE, 0xEF},
         0xEFBEADDE},
        {kProbeName,
         kProbeGuid,
         {"--offset", "17", "--data", "AABBCC"},
         17,
         {0xAA, 0xBB, 0xCC},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(c.field));
        // A fresh copy for each case, written over the last one, so that edits do not add up and
        // before is the untouched profile.
        std::string board = boardCopy();
        Json before = Json::parse(readFile(board));

        std::vector<std::string> arguments{"--board", board, "set-var", c.name};
        arguments.insert(arguments.end(), c.field.begin(), c.field.end());
        succeed(arguments);

        // A new process boots the saved profile.
        Json field = succeedJson({"--board", board, "var", c.name, "--offset", std::to_string(c.offset),
                                  "--size", std::to_string(c.bytes.size())});
        EXPECT_EQ(jsonBytes(field.at("bytes")), c.bytes);
        EXPECT_EQ(field.at("value"), c.value ? Json(*c.value) : Json(nullptr));

        Json after = Json::parse(readFile(board));
        // The expected data is the old data with the new bytes laid over it, which catches a
        // change of length or a byte altered beside the field. Each field must lie within the
        // data, as the copy checks no bounds; the probe's case at offset 12 with 8 bytes ends
        // exactly at 20.
        std::vector<uint8_t> expected = entryData(entryOf(before, c.name, c.guid));
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + std::ptrdiff_t(c.offset));
        EXPECT_EQ(entryData(entryOf(after, c.name, c.guid)), expected);
        // The data was compared as bytes above, so its text may be laid out differently after a
        // save. It is taken out of both profiles, and what is left must be equal, including the
        // order of the keys, which ordered_json counts in a comparison.
        entryOf(before, c.name, c.guid).erase("data");
        entryOf(after, c.name, c.guid).erase("data");
        EXPECT_EQ(after, before) << "the profile changed outside the variable's data";
    }
}

TEST_F(zlboard, SetVarCreateAddsAVariableThatTheNextProcessFinds)
{
    // The form in which the profile must hold the GUID: upper case, although the command below
    // types it in lower case. entryOf compares exactly, so a GUID saved as typed would not be
    // found.
    constexpr const char *guid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    std::string board = boardCopy();
    Json before = Json::parse(readFile(board));

    // The tool's options may also follow the command; the GUID is typed in lower case.
    succeed({"set-var", "Fresh", "--guid", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "--create", "--attributes",
             "0x3", "--data", "01 02 03", "--board", board});

    Json list = succeedJson({"--board", board, "vars"});
    ASSERT_FALSE(list.empty());
    // The new variable must come last, with its size counted from the three data bytes.
    EXPECT_EQ(list.back(), (Json{{"name", "Fresh"}, {"guid", guid}, {"attributes", 3}, {"size", 3}}));
    Json fresh = succeedJson({"--board", board, "var", "Fresh"});
    EXPECT_EQ(jsonBytes(fresh.at("data")), (std::vector<uint8_t>{1, 2, 3}));

    Json after = Json::parse(readFile(board));
    // A copy, not a reference, so it stays valid when the entry is erased from the array.
    Json added = entryOf(after, "Fresh", guid);
    EXPECT_EQ(entryAttributes(added), 3u);
    // With the last entry taken off again, the profile must equal the one from before, so creating
    // a variable may not touch or reorder the others.
    after.at("uefiVariables").erase(after.at("uefiVariables").size() - 1);
    EXPECT_EQ(after, before);
}

TEST_F(zlboard, ANameHeldUnderSeveralGuidsIsChosenWithGuid)
{
    // Adds a second Setup under the probe's GUID, so the name alone no longer picks one variable.
    std::string board = boardCopy([](Json &profile) {
        profile.at("uefiVariables")
            .push_back({{"name", "Setup"}, {"guid", kProbeGuid}, {"attributes", "0x7"}, {"data", "AA BB"}});
    });
    std::string original = readFile(board);

    expectFailure({"--board", board, "var", "Setup"}, "Setup");
    // Run a second time because expectFailure looks for one text, while this message has to name
    // both GUIDs and the option that chooses between them.
    ZlboardRun ambiguous = run({"--board", board, "var", "Setup"});
    EXPECT_THAT(ambiguous.err, HasSubstr(kSetupGuid));
    EXPECT_THAT(ambiguous.err, HasSubstr(kProbeGuid));
    EXPECT_THAT(ambiguous.err, HasSubstr("--guid"));
    expectFailure({"--board", board, "set-var", "Setup", "--offset", "0", "--data", "00"}, kProbeGuid);
    EXPECT_EQ(readFile(board), original);

    Json second = succeedJson({"--board", board, "var", "Setup", "--guid", kProbeGuid});
    EXPECT_EQ(jsonBytes(second.at("data")), (std::vector<uint8_t>{0xAA, 0xBB}));
    // Changes the second byte of AA BB, so AA CC must be stored under this GUID while the first
    // Setup stays equal to its old entry.
    succeed({"--board", board, "set-var", "Setup", "--guid", kProbeGuid, "--offset", "1", "--data", "CC"});
    Json after = Json::parse(readFile(board));
    EXPECT_EQ(entryData(entryOf(after, "Setup", kProbeGuid)), (std::vector<uint8_t>{0xAA, 0xCC}));
    Json before = Json::parse(original);
    EXPECT_EQ(entryOf(after, "Setup", kSetupGuid), entryOf(before, "Setup", kSetupGuid));
}

TEST_F(zlboard, MistakesAreRefusedWithAMessageAndLeaveTheProfileAsItWas)
{
    // The probe has 20 bytes, so offset 19 with size 2 ends one past the data. Offset
    // 0xFFFFFFFFFFFFFFFF plus 2 wraps round to 1 in 64 bits, so a plain check of the sum would let
    // it through. 18446744073709551616 is 2 to the 64th and fits no 64-bit offset. 0x100, 65536
    // and 0x100000000 are each one more than their field of 1, 2 or 4 bytes can hold.
    struct Case {
        std::vector<std::string> arguments; // after --board FILE
        const char *message;
    } cases[] = {
        {{"frobnicate"}, "frobnicate"},
        {{"var", "NoSuchVariable"}, "no variable named \"NoSuchVariable\""},
        {{"set-var", "NoSuchVariable", "--offset", "0", "--data", "00"},
         "no variable named \"NoSuchVariable\""},
        {{"var", "Setup", "--guid", "EC87D643-EBA4"}, "malformed GUID \"EC87D643-EBA4\""},
        {{"var", "Setup", "--guid", kProbeGuid}, "no variable \"Setup\" under GUID"},
        {{"var", kProbeName, "--offset", "0"}, "--offset requires --size"},
        {{"var", kProbeName, "--offset", "0x", "--size", "1"}, "malformed offset \"0x\""},
        {{"var", kProbeName, "--offset", "18446744073709551616", "--size", "1"}, "malformed offset"},
        {{"var", kProbeName, "--offset", "0", "--size", "two"}, "malformed size \"two\""},
        {{"var", kProbeName, "--offset", "0", "--size", "0"}, "field size 0"},
        {{"var", kProbeName, "--offset", "19", "--size", "2"}, "field out of range"},
        {{"var", kProbeName, "--offset", "20", "--size", "1"}, "field out of range"},
        {{"var", kProbeName, "--offset", "0xFFFFFFFFFFFFFFFF", "--size", "2"}, "field out of range"},
        {{"set-var", kProbeName, "--offset", "17", "--value", "0", "--size", "4"}, "field out of range"},
        {{"set-var", kProbeName, "--offset", "19", "--data", "00 00"}, "field out of range"},
        {{"set-var", kProbeName, "--offset", "20", "--data", "00"}, "field out of range"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "0x100", "--size", "1"}, "does not fit"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "65536", "--size", "2"}, "does not fit"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "0x100000000", "--size", "4"}, "does not fit"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "0x10000000000000000", "--size", "8"},
         "malformed value"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "-1", "--size", "1"}, "malformed value \"-1\""},
        {{"set-var", kProbeName, "--offset", "0", "--value", "1", "--size", "3"}, "unsupported size 3"},
        {{"set-var", kProbeName, "--offset", "0", "--data", "0G"}, "malformed data \"0G\""},
        {{"set-var", kProbeName, "--offset", "0", "--data", "123"}, "malformed data"},
        {{"set-var", kProbeName, "--offset", "0", "--data", "1 2"}, "malformed data"},
        {{"set-var", kProbeName, "--offset", "0", "--data", ""}, "malformed data"},
        {{"set-var", kProbeName, "--offset", "0"}, "nothing to write"},
        {{"set-var", kProbeName, "--value", "1", "--size", "1"}, "no field given"},
        {{"set-var", kProbeName, "--offset", "0", "--value", "1", "--size", "1", "--data", "00"}, "excludes"},
        {{"set-var", kProbeName, "--guid", kProbeGuid, "--create", "--attributes", "7", "--data", "00"},
         "exists already"},
        {{"set-var", "Fresh", "--create", "--attributes", "7", "--data", "00"}, "requires --guid"},
        {{"set-var", "Fresh", "--guid", kProbeGuid, "--create", "--attributes", "0", "--data", "00"},
         "attributes 0 out of range"},
        {{"set-var", "Fresh", "--guid", kProbeGuid, "--create", "--attributes", "0x100000000", "--data",
          "00"},
         "out of range"},
        {{"set-var", "", "--guid", kProbeGuid, "--create", "--attributes", "7", "--data", "00"},
         "malformed variable name"},
    };
    // One copy serves all cases, because a refused command must leave it as it was.
    std::string board = boardCopy();
    std::string original = readFile(board);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments{"--board", board};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        expectFailure(arguments, c.message);
        // Checked after each command and not once at the end, so the trace names the command that
        // changed the file.
        EXPECT_EQ(readFile(board), original);
    }
    // Counts the entries of the folder; the empty braces are the end iterator. The one entry
    // allowed is board.json, so the files that zlboard's output passes through must be gone by now
    // too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1)
        << "a failed command left a file beside the profile";
}

TEST_F(zlboard, AProfileThatIsMissingOrMalformedIsReportedAndLeftAlone)
{
    // The contents have three states: none means that no file is written, an empty string stands
    // for the malformed variable text built below, and any other text is written as it is.
    struct Case {
        const char *what;
        std::optional<std::string> contents; // null: no file
        const char *message;
    } cases[] = {
        {"missing", std::nullopt, "cannot be read"},
        {"not JSON", R"({"board": )", "not valid JSON"},
        {"malformed variable", "", "uefiVariables"},
    };
    // The last entry is the probe, as boardCopy runs the edit after adding it, and "0G" is not a
    // hex pair. The copy serves just to get the text: the loop removes the file before each case.
    std::string malformedVariable =
        readFile(boardCopy([](Json &profile) { profile.at("uefiVariables").back()["data"] = "0G"; }));
    std::filesystem::path board = folder_ / "board.json";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, so that the missing case really has no file. remove
        // does not count an absent file as an error.
        std::filesystem::remove(board);
        std::optional<std::string> contents = c.contents;
        if (contents && contents->empty())
            contents = malformedVariable;
        if (contents)
            writeFile(board, *contents);
        // Each profile meets a command that reads and one that writes, since set-var could
        // otherwise create the missing file or save over a broken one.
        for (const std::vector<std::string> &command :
             {std::vector<std::string>{"vars"}, {"set-var", "Setup", "--offset", "0", "--data", "00"}}) {
            std::vector<std::string> arguments{"--board", board.string()};
            arguments.insert(arguments.end(), command.begin(), command.end());
            expectFailure(arguments, c.message);
            if (contents)
                EXPECT_EQ(readFile(board), *contents);
            else
                EXPECT_FALSE(std::filesystem::exists(board));
        }
    }
}

// A profile path is bytes; one that is not UTF-8 still gives a JSON report, with the odd bytes
// replaced, after the edit was saved.
TEST_F(zlboard, JsonReportNamesAPathThatIsNotUtf8)
{
    // The byte FF does not occur in valid UTF-8, so this name cannot be put into JSON as it
    // stands.
    const std::filesystem::path odd = folder_ / "board-\xff.json";
    std::filesystem::rename(boardCopy(), odd);
    Json saved = succeedJson({"--board", odd.string(), "set-var", "Setup", "--offset", "0", "--data", "5A"});
    EXPECT_FALSE(saved.empty());
    // Reads the field back through the same odd path, which shows that the edit reached that file
    // and not one under a replaced name.
    Json field = succeedJson({"--board", odd.string(), "var", "Setup", "--offset", "0", "--size", "1"});
    EXPECT_EQ(jsonBytes(field.at("bytes")), std::vector<uint8_t>{0x5A});
}

TEST_F(zlboard, ADirectoryAsTheProfileIsNamedSo)
{
    // The expected text starts with the full path, so the message must name what was passed with
    // --board and say why it cannot be read.
    expectFailure({"--board", folder_.string(), "vars"},
                  folder_.string() + ": cannot be read: it is a directory");
}

TEST_F(zlboard, AnEditOfTheBuiltInBoardIsRefusedForWantOfAFile)
{
    // Both ways to write are tried, changing a field and creating a variable, as each needs a file
    // to save to.
    expectFailure({"set-var", "Setup", "--offset", "0", "--value", "1", "--size", "1"}, "--board FILE");
    expectFailure({"set-var", "Fresh", "--guid", kProbeGuid, "--create", "--attributes", "7", "--data", "00"},
                  "--board FILE");
    // Showing it needs no file.
    Json list = succeedJson({"vars"});
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](const Json &v) { return v.at("name") == "Setup"; }),
              list.end());
}

// The profile and the flash image it names are read only up to the most such a file can be, and only
// from a regular file: a device or a FIFO has no end to read to.
TEST_F(zlboard, AProfileOrFlashImageThatIsNoFileToReadWholeIsRefused)
{
    namespace fs = std::filesystem;
    // Opening a FIFO for reading waits for a writer, and none comes here, so a tool that simply
    // opened it would hang the test instead of failing.
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    writeFile(folder_ / "huge.json", "");
    // One byte over the limit: 64 MiB is 0x4000000 bytes, so the message must say 0x4000001.
    // resize_file sets the length without the test writing the content. The image below is
    // likewise one byte over 16 MiB.
    fs::resize_file(folder_ / "huge.json", (uint64_t(64) << 20) + 1);
    writeFile(folder_ / "long.bin", "");
    fs::resize_file(folder_ / "long.bin", 0x1000001);
    // boardCopy writes board.json anew on each call, so the copy is renamed after its image, for
    // example to board-pipe.json, before the next call can replace it.
    auto withImage = [&](const std::string &image) {
        const fs::path board = boardCopy([&](Json &profile) { profile["flash"]["image"] = image; });
        const fs::path named = folder_ / ("board-" + fs::path(image).filename().string() + ".json");
        fs::rename(board, named);
        return named.string();
    };
    // The first three cases pass the unreadable file as the profile itself; the others pass a
    // sound profile that names it as the flash image. long.bin is given by its bare name, and the
    // message must still tell its size, so the tool has to find it in the profile's folder.
    const struct {
        std::string board;
        std::string message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: cannot be read: it is a character device"},
        {(folder_ / "pipe").string(), "pipe: cannot be read: it is a FIFO"},
        {(folder_ / "huge.json").string(),
         "huge.json: cannot be read: it is 0x4000001 bytes, over 64 MiB, the most a board profile can be"},
        {withImage("/dev/zero"), "/dev/zero: cannot be read: it is a character device"},
        {withImage((folder_ / "pipe").string()), "pipe: cannot be read: it is a FIFO"},
        {withImage("long.bin"),
         "long.bin: cannot be read: it is 0x1000001 bytes, over 16 MiB, the most a flash image can be"},
    };
    // Taken after the cases are built, because withImage adds files to the folder while the table
    // is filled.
    const std::map<std::string, FileState> before = folderState(folder_);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.board);
        expectFailure({"--board", c.board, "vars"}, c.message);
        expectFailure({"--board", c.board, "set-var", "Setup", "--offset", "0", "--data", "00"}, c.message);
    }
    EXPECT_EQ(folderState(folder_), before);
}

// Root, whom the tests run as, may write any file: the tool judges the owner's write bit itself.
TEST_F(zlboard, AReadOnlyProfileOrOutputIsLeftAsItIs)
{
    namespace fs = std::filesystem;
    const std::string board = boardCopy();
    const fs::path output = folder_ / "range.bin";
    writeFile(output, "kept");
    // The modes are set after both files were written and before the snapshot, so the snapshot
    // describes the read-only state that must last.
    fs::permissions(board, fs::perms(0444));
    fs::permissions(output, fs::perms(0400));
    const std::map<std::string, FileState> before = folderState(folder_);
    expectFailure({"--board", board, "set-var", "Setup", "--offset", "0", "--data", "5A"},
                  board + ": is read-only (mode 0444): the profile is left as it is");
    expectFailure({"--board", board, "set-var", "Fresh", "--guid", kProbeGuid, "--create", "--attributes",
                   "7", "--data", "00"},
                  board + ": is read-only (mode 0444)");
    // This command just reads the profile, so the read-only board does not stop it: the message
    // must name the output file instead.
    expectFailure({"--board", board, "flash", "--region", "FV_BB", "--output", output.string()},
                  output.string() + ": is read-only (mode 0400)");
    EXPECT_EQ(folderState(folder_), before);
}

// A save keeps the profile's mode and neither trips over nor writes over a file named like a
// temporary, such as one a killed run left.
TEST_F(zlboard, ASaveKeepsTheModeAndLeavesOtherFilesAlone)
{
    namespace fs = std::filesystem;
    const std::string board = boardCopy();
    // A file newly made under the common umask of 022 would have mode 0644, so 0640 shows whether
    // a save carries the old mode over.
    fs::permissions(board, fs::perms(0640));
    // Each file's content includes its own name, so one written over or swapped with another would
    // be noticed.
    for (const char *name : {"board.json.saving", "board.json.tmp", "range.bin.saving", "range.bin.tmp"})
        writeFile(folder_ / name, std::string("left by a killed run: ") + name);
    std::map<std::string, FileState> others = folderState(folder_);
    // board.json is meant to change, so it is left out of the comparison before and after.
    others.erase("board.json");

    succeed({"--board", board, "set-var", "Setup", "--offset", "0", "--data", "5A"});
    succeed({"--board", board, "flash", "--region", "FV_BB", "--output", (folder_ / "range.bin").string()});
    EXPECT_EQ(modeOf(board), 0640u);
    Json field = succeedJson({"--board", board, "var", "Setup", "--offset", "0", "--size", "1"});
    EXPECT_EQ(jsonBytes(field.at("bytes")), std::vector<uint8_t>{0x5A});
    std::map<std::string, FileState> after = folderState(folder_);
    after.erase("board.json");
    // erase returns how many entries it removed, so this also proves that range.bin was written.
    // It is then out of the map, and the rest of the folder must equal the earlier snapshot.
    ASSERT_EQ(after.erase("range.bin"), 1u);
    EXPECT_EQ(after, others) << "a temporary was left, or a file named like one changed";
}

} // namespace
