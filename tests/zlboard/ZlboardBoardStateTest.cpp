// zlboard's views of the board's non-volatile state other than its variables: the CMOS RAM, the
// progress codes the board kept, the BIOS flash image, shown or saved by range or region, and the
// board's reset count with the watchdog that resets it.
#include "JsonBytes.h"
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

namespace {

using Json = nlohmann::ordered_json;
using testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// 16 MiB, so the last valid offset is 0xFFFFFF; the range cases below sit on both sides of that
// edge.
constexpr uint32_t kFlashSize = 0x1000000;

// Within a 64 KiB block the bytes repeat every 256, as 11 is odd and i * 11 takes each byte value
// once. Adding i >> 16 shifts every block by a different amount, so data read from the wrong block
// does not match. Offset 0x6A0028, for example, holds 0xB8 + 0x6A = 0x122, kept as 0x22.
Bytes flashPattern()
{
    Bytes image(kFlashSize);
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = uint8_t((i * 11 + (i >> 16)) & 0xFF);
    return image;
}

// Copies byte for byte through the iterator range, so zero bytes inside the image do not end the
// string.
std::string text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The inverse of text(): converting to uint8_t brings bytes of 0x80 and above back unchanged even
// where char is signed.
Bytes bytesOf(const std::string &contents)
{
    return Bytes(contents.begin(), contents.end());
}

// The tests compare what zlboard prints or saves with image_, the copy in memory, and not with the
// file the board reads. Code that changes the pattern must therefore change both.
class ZlboardState : public ZlboardTest {
  protected:
    // The default profile with CMOS byte 0x6E at 0x5A, a kept code log and the pattern image in
    // "bios.bin" beside it.
    std::string boardCopy(const std::function<void(Json &)> &edit = {}) const
    {
        Json profile = defaultProfile();
        // A row holds 16 bytes, so row 6 starts at index 0x60 and its fifteenth byte is index
        // 0x6E.
        profile["cmos"]["ram"][6] = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A 00";
        profile["postCodes"] = {{"0x80", "F0 FE FF"}, {"0xE0", "22 23"}};
        profile["flash"]["image"] = "bios.bin";
        writeFile(folder_ / "bios.bin", text(image_));
        // The edit runs after the values above are set and before the profile is written, so it
        // can override any of them. An empty function is skipped.
        if (edit)
            edit(profile);
        return writeBoard(profile);
    }

    // Does no range check: offset + length must not pass kFlashSize. The case 0xFFFFF0 with 0x10
    // ends exactly there.
    Bytes slice(uint32_t offset, uint32_t length) const
    {
        return Bytes(image_.begin() + offset, image_.begin() + offset + length);
    }

    Bytes image_ = flashPattern();
};

// ctest selects these with -R zlboard too.
using zlboardState = ZlboardState;

TEST_F(zlboardState, CmosShowsTheWholeRamOrOneByte)
{
    std::string board = boardCopy();
    Bytes ram = jsonBytes(succeedJson({"--board", board, "cmos"}).at("ram"));
    // An assertion that stops the test, since the lines after it index into the vector.
    ASSERT_EQ(ram.size(), 128u);
    EXPECT_EQ(ram[0x6E], 0x5A);
    EXPECT_EQ(ram[0x02], 0x30) << "the default profile's row 0";

    EXPECT_EQ(succeedJson({"--board", board, "cmos", "--index", "0x6E"}),
              (Json{{"index", 0x6E}, {"value", 0x5A}}));
    EXPECT_EQ(succeedJson({"--board", board, "cmos", "--index", "2"}), (Json{{"index", 2}, {"value", 0x30}}));
    // The newlines on both sides of the expected text make it a whole line of the dump, address
    // and all 16 bytes.
    std::string dump = succeed({"--board", board, "cmos"}).out;
    EXPECT_THAT(dump, HasSubstr("\n0060  00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A 00\n"));
    // 110 is 0x6E in decimal, so both notations of the index must reach the same byte.
    EXPECT_THAT(succeed({"--board", board, "cmos", "--index", "110"}).out, HasSubstr("0x5A (90)"));
}

TEST_F(zlboardState, PostCodesShowTheCodesTheProfileKeptOldestFirst)
{
    std::string board = boardCopy();
    EXPECT_EQ(succeedJson({"--board", board, "post-codes"}),
              (Json{{"ports",
                     {{{"port", 0x80}, {"codes", {"F0 FE FF"}}}, {{"port", 0xE0}, {"codes", {"22 23"}}}}}}));
    // Choosing one port keeps the same JSON shape, a "ports" array that now has a single entry.
    EXPECT_EQ(succeedJson({"--board", board, "post-codes", "--port", "0xE0"}),
              (Json{{"ports", {{{"port", 0xE0}, {"codes", {"22 23"}}}}}}));
    // Codes are kept oldest first, so the last one is the rightmost: F0 FE FF gives 3 codes and
    // last 0xFF.
    std::string shown = succeed({"--board", board, "post-codes"}).out;
    EXPECT_THAT(shown, HasSubstr("3 codes, last 0xFF\nF0 FE FF\n"));
    EXPECT_THAT(shown, HasSubstr("2 codes, last 0x23\n22 23\n"));
    // The built-in board has logged nothing.
    EXPECT_EQ(
        succeedJson({"post-codes"}),
        (Json{{"ports",
               {{{"port", 0x80}, {"codes", Json::array()}}, {{"port", 0xE0}, {"codes", Json::array()}}}}}));
}

TEST_F(zlboardState, FlashShowsAndSavesRangesOfTheInstalledImage)
{
    std::string board = boardCopy();
    // Kept to show at the end that none of the runs in between rewrote the profile.
    std::string profileBefore = readFile(board);

    // The ranges cover the start of the image, its very end, an unaligned stretch and two named
    // regions. FV_BB also runs to the end: 0xF00000 + 0x100000 = 0x1000000.
    struct Case {
        std::vector<std::string> range;
        uint32_t offset;
        uint32_t length;
    } cases[] = {
        {{"--offset", "0", "--length", "16"}, 0, 16},
        {{"--offset", "0xFFFFF0", "--length", "0x10"}, 0xFFFFF0, 0x10},
        {{"--offset", "0x6A0028", "--length", "5"}, 0x6A0028, 5},
        {{"--region", "NVRAM"}, 0x500000, 0x30000},
        {{"--region", "FV_BB"}, 0xF00000, 0x100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.range));
        std::vector<std::string> arguments{"--board", board, "flash"};
        arguments.insert(arguments.end(), c.range.begin(), c.range.end());
        Json shown = succeedJson(arguments);
        EXPECT_EQ(shown.at("offset"), c.offset);
        EXPECT_EQ(shown.at("length"), c.length);
        EXPECT_EQ(jsonBytes(shown.at("data")), slice(c.offset, c.length));

        std::string output = (folder_ / "range.bin").string();
        // Added only after the JSON run, so the same range is first shown and then saved, and both
        // are held against the same slice.
        arguments.insert(arguments.end(), {"--output", output});
        succeed(arguments);
        EXPECT_EQ(bytesOf(readFile(output)), slice(c.offset, c.length));
    }

    std::string dump = succeed({"--board", board, "flash", "--offset", "0xF00010", "--length", "20"}).out;
    // The row begins at the requested offset and has two blanks before the bytes, one from here
    // and one from the first formatted byte: "F00010  A0 AB" and so on. Of the 20 bytes asked for,
    // only this full row of 16 is checked.
    std::string expected = "F00010 ";
    for (uint8_t b : slice(0xF00010, 16))
        expected += fmt::format(" {:02X}", b);
    EXPECT_THAT(dump, HasSubstr("\n" + expected + "\n"));

    // With no range, --output takes the whole image.
    std::string whole = (folder_ / "whole.bin").string();
    EXPECT_THAT(succeed({"--board", board, "flash", "--output", whole}).out, HasSubstr("0x1000000 bytes"));
    EXPECT_EQ(bytesOf(readFile(whole)), image_);

    EXPECT_EQ(readFile(board), profileBefore) << "showing the flash does not save the profile";
    EXPECT_EQ(bytesOf(readFile(folder_ / "bios.bin")), image_);
}

TEST_F(zlboardState, FlashMistakesAreRefusedWithAMessage)
{
    std::string board = boardCopy();
    std::string noFlash = (folder_ / "no-flash.json").string();
    // Starts from the saved board and drops only its flash section, so the refusal can come from
    // nothing else that differs.
    Json profile = Json::parse(readFile(board));
    profile.erase("flash");
    writeFile(noFlash, profile.dump(4));

    // The range cases lie just past the limits: 0x1000000 is the first offset outside the image,
    // 0xFFFFFF with 2 bytes ends one byte too far, and CMOS index 0x80 follows the last of 128. A
    // length of 0 is refused as out of range too.
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--board", board, "flash"}, "nothing to show"},
        {{"--board", board, "flash", "--offset", "0"}, "--offset requires --length"},
        {{"--board", board, "flash", "--offset", "0x1000000", "--length", "1"}, "out of range"},
        {{"--board", board, "flash", "--offset", "0xFFFFFF", "--length", "2"}, "out of range"},
        {{"--board", board, "flash", "--offset", "0", "--length", "0"}, "out of range"},
        {{"--board", board, "flash", "--region", "FV_BB_AFTER_MEMORY"}, "no flash region named"},
        {{"--board", board, "flash", "--region", "NVRAM", "--offset", "0", "--length", "1"}, "excludes"},
        {{"--board", noFlash, "flash", "--offset", "0", "--length", "1"}, "no \"flash\" section"},
        {{"--board", board, "cmos", "--index", "0x80"}, "index 0x80 out of range"},
        {{"--board", board, "post-codes", "--port", "0x81"}, "no code port 0x81"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ZlboardRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before comparing. Only
    // the files this test wrote itself may be there.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bios.bin", "board.json", "no-flash.json"}));
}

// The board's reset count and the Super I/O's watchdog, as the profile a running board was saved
// to keeps them.
TEST_F(zlboardState, ResetsShowsTheCountAndTheWatchdog)
{
    Json profile = defaultProfile();
    EXPECT_EQ(succeedJson({"--board", writeBoard(profile), "resets"}),
              (Json{{"resets", 0},
                    {"watchdog",
                     {{"running", false},
                      {"count", 0},
                      {"unitMicroseconds", 60000000},
                      {"elapsedMicroseconds", 0}}}}));

    profile["board"]["resets"] = 2;
    // With these registers the watchdog is reported as running; the 0x07 comes back as count 7,
    // and the unit drops from 60000000 µs, a minute, to 1000000 µs, a second.
    profile["superIo"]["registers"] = {
        {"devices", {{"0x08", {{"0x30", "0x10"}, {"0xF9", "0x07"}}}, {"0x0D", {{"0xF0", "0x08"}}}}}};
    // Less than one unit, so a quarter of the current second is gone and the count is still 7.
    profile["superIo"]["watchdog"] = {{"elapsedMicroseconds", 250000}};
    std::string board = writeBoard(profile);
    EXPECT_EQ(succeedJson({"--board", board, "resets"}), (Json{{"resets", 2},
                                                               {"watchdog",
                                                                {{"running", true},
                                                                 {"count", 7},
                                                                 {"unitMicroseconds", 1000000},
                                                                 {"elapsedMicroseconds", 250000}}}}));
    std::string text = succeed({"--board", board, "resets"}).out;
    EXPECT_THAT(text, HasSubstr("resets"));
    EXPECT_THAT(text, HasSubstr(" 2\n"));
    EXPECT_THAT(text, HasSubstr("running, count 7 (seconds), 250000 µs of this second gone"));

    // Replaces the whole section, dropping the registers and watchdog set above, while the board's
    // reset count of 2 stays.
    profile["superIo"] = {{"present", false}};
    board = writeBoard(profile);
    // Without the chip the "watchdog" key is absent altogether, not shown as stopped.
    EXPECT_EQ(succeedJson({"--board", board, "resets"}), (Json{{"resets", 2}}));
    EXPECT_THAT(succeed({"--board", board, "resets"}).out, HasSubstr("no Super I/O chip"));
}

} // namespace
