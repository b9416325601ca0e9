// The zlflash tool run as a process: the library's data block, the checks of its command line,
// an older library without the update functions, and check, update and backup over copies of the
// default board with capsules that zlcapsule builds and signs.
#include "FileState.h"
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "sim/devices/FlashChip.h"
#include "sim/firmware/DefaultRom.h"
#include "sim/standins/BoardInstance.h"
#include "tools/common/JsonStyle.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

constexpr bool is64 = sizeof(void *) == 8;
const std::string ownWidth = is64 ? "64" : "32";
const std::string otherWidth = is64 ? "32" : "64";

constexpr uint32_t kFvMainOffset = 0x6E0000;
constexpr uint32_t kFvMainSize = 0x5E0000;
constexpr std::size_t kRomOffsetInCapsule = 0x1000;

// The capsule's bytes with its header's CapsuleImageSize set to `size`.
std::string withImageSize(std::string capsule, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        capsule[24 + i] = char(size >> (8 * i));
    return capsule;
}

// The value of an entry of info's exported data, by name.
json dataValue(const json &info, const std::string &name)
{
    for (const json &entry : info["exportedData"])
        if (entry["name"] == name)
            return entry["value"];
    return nullptr;
}

// Every object key of a document, however deep.
void collectKeys(const json &value, std::vector<std::string> &keys)
{
    if (value.is_object())
        for (const auto &[key, member] : value.items()) {
            keys.push_back(key);
            collectKeys(member, keys);
        }
    else if (value.is_array())
        for (const json &member : value)
            collectKeys(member, keys);
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The capsules the tests update with, made once: the board's own firmware with factory data, the
// same with one block of FV_MAIN changed.
class Capsules {
  public:
    static const Capsules &get()
    {
        static Capsules capsules;
        return capsules;
    }
    fs::path same;
    fs::path changedBlock;
    fs::path newer;
    fs::path installedRom;
    // The ROM images the capsules were built from.
    fs::path changedBlockRom;
    fs::path newerRom;

  private:
    Capsules()
    {
        same = make("capsule");
        changedBlock = make("changed-block");
        newer = make("newer");
        changedBlockRom = folder_ / "changed-block.rom";
        newerRom = folder_ / "newer.rom";
        installedRom = folder_ / "installed.rom";
        zlcapsule({"rom", installedRom.string(), "--variant", "installed"});
    }
    fs::path make(const std::string &variant)
    {
        fs::path rom = folder_ / (variant + ".rom");
        fs::path capsule = folder_ / (variant + ".cap");
        zlcapsule({"rom", rom.string(), "--variant", variant});
        zlcapsule({"build", rom.string(), capsule.string(), "--key", ZL_TEST_KEY});
        return capsule;
    }
    void zlcapsule(const std::vector<std::string> &arguments)
    {
        ToolRun run = runTool(ZLCAPSULE_PROGRAM, arguments, folder_);
        if (run.exitCode != 0)
            throw std::runtime_error("zlcapsule failed: " + run.err);
    }
    ScratchFolder scratch_{"zlflash_capsules"};
    const fs::path folder_ = scratch_.path();
};

class ZlflashTool : public testing::Test {
  protected:
    void SetUp() override
    {
        board_ = folder_ / "board.json";
        copyDefault();
    }

    // The board copy as the default profile again, its saved flash image gone.
    void copyDefault()
    {
        fs::remove(folder_ / "board.flash.bin");
        writeFile(board_, readFile(ZL_DEFAULT_PROFILE));
    }
    ToolRun run(const std::vector<std::string> &arguments)
    {
        return runTool(ZLFLASH_PROGRAM, arguments, folder_);
    }
    // A run on the board copy that must print one JSON document.
    json runJson(std::vector<std::string> arguments, int expectedExit = 0)
    {
        arguments.insert(arguments.begin(), {"--board", board_.string(), "--json"});
        ToolRun r = run(arguments);
        EXPECT_EQ(r.exitCode, expectedExit) << r.err;
        lastErr_ = r.err;
        return json::parse(r.out);
    }
    // Every file of the board copy (the profile and the flash image saved beside it).
    std::map<std::string, std::string> boardFiles() const
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder_))
            if (entry.path().filename().string().rfind("board", 0) == 0)
                files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    }
    // boardFiles() with the times of the update history's records left out: two runs of the same
    // update save the same board but for the second each was made in.
    std::map<std::string, std::string> boardFilesButTimes() const
    {
        std::map<std::string, std::string> files = boardFiles();
        for (auto &[name, text] : files)
            if (name == "board.json")
                text = std::regex_replace(text, std::regex("\"time\": \"[^\"]*\""), "\"time\": \"\"");
        return files;
    }
    // The flash of the board copy as its profile keeps it.
    std::vector<uint8_t> boardFlash(uint32_t offset, uint32_t length) const
    {
        sim::bootFromFile(board_.string());
        return sim::board().component<sim::FlashChip>(sim::FlashChip::kComponentName).read(offset, length);
    }

    ScratchFolder scratch_{std::string("zlflash_tool_test.") +
                           testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
    fs::path board_;
    std::string lastErr_;
};

TEST_F(ZlflashTool, InfoShowsTheLibraryOfTheToolsWidthWithItsExportedData)
{
    json info = runJson({"info"});
    EXPECT_EQ(info["library"], "zlflash" + ownWidth);
    EXPECT_EQ(fs::path(info["path"].get<std::string>()).filename(), "libzlflash" + ownWidth + ".so");
    // The exported data in the library's order, each a name and its value.
    std::map<std::string, json> data;
    for (const json &entry : info["exportedData"])
        data[entry["name"]] = entry["value"];
    EXPECT_EQ(info["exportedData"].size(), 17u);
    EXPECT_EQ(info["exportedData"][0]["name"], "ZLFX_mb");
    EXPECT_EQ(data["ZLFX_mb"], "MXR-STUDIO-K580-ULTRA-NET");
    EXPECT_EQ(data["ZLFX_customer"], "ZELK");
    EXPECT_EQ(data["ZLFX_major_version"], "08");
    EXPECT_EQ(data["ZLFX_minor_version"], is64 ? "12" : "02");
    EXPECT_EQ(data["ZLFX_date"], is64 ? "02/27/2023" : "01/30/2023");
    EXPECT_EQ(data["ZLFX_flash_size"], 0x01000000u);
    EXPECT_EQ(data["ZLFX_caller_id"], 0xFFFFFFFFu);
    EXPECT_EQ(data["ZLFX_Model_String"], "MXR STUDIO K580-ULTRA NET");
    EXPECT_EQ(data["ZLFX_systemflag"], 6u);
    EXPECT_EQ(data["ZLFX_pmbase"], 0x1800u);
    EXPECT_EQ(data["ZLFX_A_S5_Pkg"], 7u);
    EXPECT_EQ(data["ZLFX_logo"], 1u);
    EXPECT_EQ(data["ZLFX_product"], 0u);
    EXPECT_EQ(data["ZLFX_block_count"], 0u);
    EXPECT_EQ(data["ZLFX_message"], "");
    EXPECT_EQ(info["functions"].size(), 4u);

    // The same through the text report, which the --library choice of the own width also gives.
    ToolRun text = run({"--library", ownWidth, "info"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string minor = is64 ? "12" : "02";
    EXPECT_THAT(text.out, HasSubstr("\nZLFX_minor_version                \"" + minor + "\"\n"));
    EXPECT_THAT(text.out, HasSubstr("\nZLFX_flash_size                   0x01000000 (16777216)\n"));
    EXPECT_THAT(text.out, HasSubstr("\nZLFX_product                      0x00 (0)\n"));
}

// A library named without a folder is the file in the current folder, not one the loader finds
// on its search path.
TEST_F(ZlflashTool, ALibraryNamedWithoutAFolderIsTheOneHere)
{
    fs::copy_file(ZLFLASH_OLDER_LIBRARY, folder_ / "mine.so");
    const fs::path kept = fs::current_path();
    fs::current_path(folder_);
    ToolRun r = run({"--json", "--library", "mine.so", "info"});
    fs::current_path(kept);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dataValue(json::parse(r.out), "ZLFX_major_version"), "07");
}

TEST_F(ZlflashTool, AnOlderLibraryWithoutTheUpdateFunctionsIsRefusedByName)
{
    json info = runJson({"--library", ZLFLASH_OLDER_LIBRARY, "info"});
    EXPECT_EQ(dataValue(info, "ZLFX_major_version"), "07");
    EXPECT_EQ(info["functions"], json::parse(R"([{"name": "ZLFX_check_bios_sw_version", "exported": true},
                                                 {"name": "ZLFX_check_bios_image", "exported": true},
                                                 {"name": "ZLFX_update_bios_firmware", "exported": false},
                                                 {"name": "ZLFX_get_bios_image", "exported": false}])"));
    EXPECT_EQ(info["swVersion"], 1);

    const std::map<std::string, std::string> before = boardFiles();
    const fs::path backup = folder_ / "backup.rom";
    const struct {
        std::vector<std::string> arguments;
        const char *missing;
    } cases[] = {
        {{"update", Capsules::get().same.string()}, "ZLFX_update_bios_firmware"},
        {{"update", "--no-check", Capsules::get().same.string()}, "ZLFX_update_bios_firmware"},
        {{"backup", backup.string()}, "ZLFX_get_bios_image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> arguments{"--board", board_.string(), "--library", ZLFLASH_OLDER_LIBRARY};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ToolRun r = run(arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith(std::string("zlflash: the library has no ") + c.missing + " ("));
        EXPECT_EQ(lines(r.err).size(), 1u);
    }
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(boardFiles(), before);

    // The function it has is called, and its refusal reported.
    json check = runJson({"--library", ZLFLASH_OLDER_LIBRARY, "check", Capsules::get().same.string()}, 2);
    EXPECT_EQ(check["result"], 0x80000022u);
}

TEST_F(ZlflashTool, MistakesOnTheCommandLineAreOneLineErrorsThatChangeNothing)
{
    const std::string capsule = Capsules::get().same.string();
    const std::string board = board_.string();
    const fs::path brokenBoard = folder_ / "broken.json";
    writeFile(brokenBoard, "{ \"board\": ");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--board", board, "check", (folder_ / "absent.cap").string()}, "absent.cap: cannot be read"},
        {{"--board", board, "update", folder_.string()}, "cannot be read: it is a directory"},
        {{"--board", (folder_ / "absent.json").string(), "info"}, "absent.json"},
        {{"--board", brokenBoard.string(), "check", capsule}, "broken.json"},
        {{"--board", board, "--caller", "0x1FFFFFFFF", "update", capsule},
         "malformed caller \"0x1FFFFFFFF\""},
        {{"--board", board, "--caller", "-1", "update", capsule}, "malformed caller \"-1\""},
        {{"--board", board, "--caller", "0x", "update", capsule}, "malformed caller \"0x\""},
        {{"--board", board, "--caller", "2e00", "update", capsule}, "malformed caller \"2e00\""},
        {{"--board", board, "--flags", "0x100000000", "update", capsule}, "malformed flags \"0x100000000\""},
        {{"--board", board, "--flags", "12abc", "update", capsule}, "malformed flags \"12abc\""},
        {{"--board", board, "--flags", "partial,bogus", "update", capsule},
         "unknown flag \"bogus\": expected a number or one of skip-board-check, direct-flash"},
        {{"--board", board, "--flags", "FLAG_PARTIAL|FLAG_NOPE", "update", capsule},
         "unknown flag \"FLAG_NOPE\""},
        {{"--board", board, "--flags", "partial,,clear-nvram", "update", capsule},
         "an empty entry in the list"},
        {{"--board", board, "--library", otherWidth, "info"},
         "loads zlflash" + ownWidth + " only; zlflash" + otherWidth + " needs the " + otherWidth +
             "-bit zlflash"},
        {{"--board", board, "--library", (folder_ / "absent.so").string(), "info"},
         "absent.so: no such library file"},
        {{"--board", board, "--library", capsule, "info"}, "cannot load the flash library"},
        {{"--board", board, "--library", folder_.string(), "info"}, "not a library file: it is a directory"},
        {{"--board", board}, "no command given: expected one of info, check, update, verify, backup"},
    };
    // Several would update the board with a good capsule: a number checked only after the calls
    // would leave the board written.
    const std::map<std::string, std::string> before = boardFiles();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ToolRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith("zlflash: "));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(boardFiles(), before);
}

TEST_F(ZlflashTool, CheckCountsTheBlocksWithTheFlagsAsGivenAndWritesNothing)
{
    const std::vector<uint8_t> flashBefore = boardFlash(0, sim::FlashChip::kSize);
    json full = runJson({"check", Capsules::get().same.string()});
    EXPECT_EQ(full["command"], "check");
    EXPECT_EQ(full["caller"], 0x2E00u);
    EXPECT_EQ(full["result"], 0u);
    EXPECT_EQ(full["message"], "Image validation sucessfully completed. ");
    EXPECT_EQ(full["resultName"], "FLASH_OK");
    EXPECT_EQ(full["blockCount"], 2773u);
    ASSERT_EQ(full["calls"].size(), 1u);
    EXPECT_EQ(full["calls"][0]["function"], "ZLFX_check_bios_image");
    EXPECT_EQ(full["eraseCount"], 0u);
    EXPECT_EQ(full["writeCount"], 0u);
    EXPECT_EQ(full["skipCount"], 0u);

    // Names, long names and numbers mix; the word reaches the library (a partial validation with
    // the NVRAM rewritten counts 100 blocks).
    json partial = runJson(
        {"--flags", "partial", "--flags", "FLAG_CLEAR_NVRAM|0x8000", "check", Capsules::get().same.string()});
    EXPECT_EQ(partial["flags"], 0x8900u);
    EXPECT_EQ(partial["blockCount"], 100u);
    EXPECT_EQ(boardFlash(0, sim::FlashChip::kSize), flashBefore);
}

TEST_F(ZlflashTool, RefusedCallsReportTheLibrarysResultAndWriteNoFile)
{
    // Files as long as their headers say, which the library's own checks refuse: another GUID, and
    // a header giving a capsule size that is not this board's.
    const std::string capsule = readFile(Capsules::get().same);
    const fs::path otherGuid = folder_ / "other-guid.cap";
    writeFile(otherGuid, std::string(1, char(capsule[0] ^ 0xFF)) + capsule.substr(1));
    const fs::path otherSize = folder_ / "other-size.cap";
    writeFile(otherSize, withImageSize(capsule.substr(0, 0x2000), 0x2000));
    const struct {
        std::vector<std::string> arguments;
        uint32_t result;
        const char *resultName;
        const char *message;
    } cases[] = {
        // The library's initial caller identifier is no caller its validation admits.
        {{"--caller", "0xFFFFFFFF", "check", Capsules::get().same.string()},
         0x80000022,
         "FLASH_ERR_CALLER",
         ""},
        {{"update", otherGuid.string()},
         0x80001000,
         "FLASH_ERR_NOT_CAPSULE",
         "The file format is not correct. Ensure that the filename extension is .CAP."},
        // A short capsule is lent a whole capsule's room: the library's own check judges its header.
        {{"check", otherSize.string()}, 0x80001001, "FLASH_ERR_UPLOAD", "Failed to securely load BIOS."},
        {{"backup", (folder_ / "backup.rom").string()},
         0x80001004,
         "FLASH_ERR_BACKUP_POLICY",
         "BIOS backup is not supported due to security policy."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        json report = runJson(c.arguments, 2);
        EXPECT_EQ(report["result"], c.result);
        EXPECT_EQ(report["resultName"], c.resultName);
        EXPECT_EQ(report["calls"][0]["resultName"], c.resultName);
        EXPECT_EQ(report["message"], c.message);
        EXPECT_EQ(report["calls"].size(), 1u);
        EXPECT_THAT(lastErr_, StartsWith("zlflash: " + report["calls"][0]["function"].get<std::string>() +
                                         " returned 0x"));
        EXPECT_EQ(lines(lastErr_).size(), 1u) << lastErr_;
    }
    EXPECT_FALSE(fs::exists(folder_ / "backup.rom"));

    ToolRun text = run({"--board", board_.string(), "update", otherGuid.string()});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_THAT(text.out, HasSubstr("\nresult       0x80001000 (not a capsule of the expected kind)\n"));
}

TEST_F(ZlflashTool, UpdateChecksThenWritesTheChangedBlocksAndSkipsTheRest)
{
    ToolRun r = run({"--board", board_.string(), "--json", "update", "--allow-reinstall",
                     Capsules::get().changedBlock.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json update = json::parse(r.out);
    ASSERT_EQ(update["calls"].size(), 2u);
    const json &check = update["calls"][0];
    EXPECT_EQ(check["function"], "ZLFX_check_bios_image");
    EXPECT_EQ(check["result"], 0u);
    EXPECT_EQ(check["blockCount"], 2773u);
    EXPECT_EQ(update["calls"][1]["function"], "ZLFX_update_bios_firmware");
    EXPECT_EQ(update["result"], 0u);
    EXPECT_EQ(update["message"], "BIOS update successfully completed. ");
    EXPECT_EQ(update["blockCount"], 0u);

    // Every block the validation counted is either written or skipped; each written 4 KiB block is
    // erased first, but for the 4-byte signature commit, and a full update erases both NVRAM
    // regions (96 blocks) up front.
    uint64_t writes = update["writeCount"], skips = update["skipCount"], erases = update["eraseCount"];
    EXPECT_EQ(writes + skips, 2773u);
    EXPECT_EQ(erases, writes - 1 + 96);
    EXPECT_GT(skips, 2000u);
    EXPECT_EQ(update["failedCount"], 0u);
    EXPECT_EQ(update["failedBlocks"], json::array());

    // The new FV_MAIN is in the saved flash.
    std::string capsule = readFile(Capsules::get().changedBlock);
    std::vector<uint8_t> expected(capsule.begin() + kRomOffsetInCapsule + kFvMainOffset,
                                  capsule.begin() + kRomOffsetInCapsule + kFvMainOffset + kFvMainSize);
    EXPECT_EQ(boardFlash(kFvMainOffset, kFvMainSize), expected);

    // Without a terminal the progress is plain lines on stderr, after the warning that the
    // settings are reset, ending with the summary.
    std::vector<std::string> progress = lines(r.err);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_THAT(progress.front(), StartsWith("zlflash: a full update erases the NVRAM"));
    progress.erase(progress.begin());
    for (const std::string &line : progress)
        EXPECT_THAT(line, StartsWith("progress: "));
    EXPECT_THAT(progress[progress.size() - 2], StartsWith("progress: 100%, 0 blocks left"));
    EXPECT_THAT(progress.back(), StartsWith("progress: done, "));

    // Once installed, the same capsule again leaves every block but the always-written ones.
    json again = runJson({"update", "--allow-reinstall", Capsules::get().changedBlock.string()});
    EXPECT_EQ(uint64_t(again["writeCount"]) + uint64_t(again["skipCount"]), 2773u);
    EXPECT_LE(again["writeCount"], writes);
}

// --record changes nothing of the run, and keeps the flash library's SMIs with their mailbox
// buffers, its mappings with their bytes and its progress callbacks.
TEST_F(ZlflashTool, ARecordedUpdateIsTheUpdateWithItsDriverCallsKept)
{
    const std::string capsule = Capsules::get().changedBlock.string();
    ToolRun plain = run({"--board", board_.string(), "--json", "update", "--allow-reinstall", capsule});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::map<std::string, std::string> plainBoard = boardFilesButTimes();
    copyDefault();
    const fs::path recording = folder_ / "update.jsonl";
    ToolRun recorded = run({"--board", board_.string(), "--json", "--record", recording.string(), "update",
                            "--allow-reinstall", capsule});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_EQ(recorded.out, plain.out);
    EXPECT_EQ(boardFilesButTimes(), plainBoard);

    std::istringstream text(readFile(recording));
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    const json header = json::parse(line);
    EXPECT_EQ(header["source"], "simulator");
    EXPECT_EQ(header["width"], sizeof(void *) * 8);
    std::map<std::string, std::size_t> calls;
    std::size_t smisWithBuffers = 0;
    json last;
    while (std::getline(text, line)) {
        last = json::parse(line);
        if (!last.contains("call"))
            continue;
        calls[last["call"]]++;
        if (last["call"] == "SetPortValReg" && !last["buffers"].empty()) {
            const json &buffer = last["buffers"][0];
            EXPECT_TRUE(buffer.contains("before") && buffer.contains("after")) << line;
            ++smisWithBuffers;
        }
        if (last["call"] == "MapPhysToLin" && last["result"] == true) {
            EXPECT_TRUE(last["bytes"].contains("crc32")) << line;
        }
        if (last["call"] == "SEG32_CALLBACK") {
            EXPECT_EQ(last["record"].size(), 2u) << "17 bytes: a line of 16 and one of 1";
        }
    }
    EXPECT_EQ(last, (json{{"t", last["t"]}, {"note", "end"}}));
    EXPECT_GT(smisWithBuffers, 0u);
    EXPECT_GT(calls["MapPhysToLin"], 0u);
    // Each progress notification the tool counted went through the driver's callback export.
    std::smatch done;
    ASSERT_TRUE(std::regex_search(plain.err, done, std::regex("progress: done, ([0-9]+) notifications")))
        << plain.err;
    EXPECT_EQ(calls["SEG32_CALLBACK"], std::stoul(done[1]));

    // A library that does not load stops the run after the recording began: the file at its path
    // stays as it was, with nothing left beside it.
    writeFile(recording, "my notes\n");
    ToolRun mistake =
        run({"--record", recording.string(), "--library", (folder_ / "absent.so").string(), "info"});
    EXPECT_EQ(mistake.exitCode, 1) << mistake.err;
    EXPECT_EQ(readFile(recording), "my notes\n");
    for (const fs::directory_entry &entry : fs::directory_iterator(folder_))
        EXPECT_THAT(entry.path().string(), testing::Not(HasSubstr(".partial")));

    // A recording at the board's own flash image is refused before any call: the board's save and
    // the recording would replace each other.
    const std::string profile = readFile(board_);
    const fs::path image = board_.parent_path() / (board_.stem().string() + ".flash.bin");
    const bool imageThere = fs::exists(image);
    const std::string imageBytes = imageThere ? readFile(image) : std::string();
    ToolRun onImage = run({"--board", board_.string(), "--record", image.string(), "info"});
    EXPECT_EQ(onImage.exitCode, 1) << onImage.err;
    EXPECT_THAT(onImage.err, HasSubstr("is the board's flash image"));
    EXPECT_TRUE(readFile(board_) == profile) << "the profile changed";
    EXPECT_EQ(fs::exists(image), imageThere);
    EXPECT_TRUE((fs::exists(image) ? readFile(image) : std::string()) == imageBytes) << "the image changed";
}

// --replay RECORDING runs the command and compares its driver calls with the recording's: the same
// update on the same board is identical, the update of a board that already holds the capsule's
// image is not.
TEST_F(ZlflashTool, AReplayedUpdateMatchesTheSameUpdateAndNotAnother)
{
    const std::string capsule = Capsules::get().changedBlock.string();
    const fs::path recording = folder_ / "update.jsonl";
    ASSERT_EQ(run({"--board", board_.string(), "--record", recording.string(), "update", "--allow-reinstall",
                   capsule})
                  .exitCode,
              0);
    copyDefault();

    ToolRun same = run(
        {"--board", board_.string(), "--replay", recording.string(), "update", "--allow-reinstall", capsule});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_THAT(same.out, testing::EndsWith(" driver calls compared with " + recording.string() + "\n"));
    EXPECT_THAT(same.out, HasSubstr("\nidentical: "));

    // The board now holds the new image: the update's calls go otherwise.
    ToolRun other = run(
        {"--board", board_.string(), "--replay", recording.string(), "update", "--allow-reinstall", capsule});
    EXPECT_EQ(other.exitCode, 3) << other.out << other.err;
    EXPECT_THAT(other.out, HasSubstr("the replay differs from " + recording.string() + " at line "));
    EXPECT_THAT(other.err, testing::EndsWith("zlflash: the run's driver calls differ from the recording\n"));

    ToolRun both = run({"--record", (folder_ / "x.jsonl").string(), "--replay", recording.string(), "info"});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_THAT(both.err, HasSubstr("excludes"));
    ToolRun notOne = run({"--replay", ZL_DEFAULT_PROFILE, "info"});
    EXPECT_EQ(notOne.exitCode, 1);
    EXPECT_THAT(notOne.err, HasSubstr("is not a JSON object"));
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(testing::StartsWith("zlflash-replay-")));
}

TEST_F(ZlflashTool, AFailedUpdateIsReportedAndTheBoardKeepsWhatItLeft)
{
    // FV_US_MAIN's first block, which every full update erases and writes, takes no data.
    json profile = json::parse(readFile(board_));
    profile["flash"]["stuckBlocks"] = json::array({{{"offset", "0x6A0000"}, {"failures", "always"}}});
    writeFile(board_, profile.dump(2));
    json update = runJson({"update", "--allow-reinstall", Capsules::get().same.string()}, 2);
    EXPECT_EQ(update["calls"].size(), 2u);
    EXPECT_EQ(update["result"], 0x80000030u);
    EXPECT_EQ(update["resultName"], "FLASH_ERR_FLASH_VERIFY");
    // The block failed every attempt (21), and with it the signature commit's 4-byte write into it.
    EXPECT_EQ(update["failedBlocks"],
              json::parse(R"([{"offset": 6946816, "length": 4096, "failedRequests": 21},
                                                      {"offset": 6946856, "length": 4, "failedRequests": 1}])"));
    EXPECT_EQ(update["failedCount"], 22u);
    EXPECT_THAT(lastErr_,
                HasSubstr("zlflash: ZLFX_update_bios_firmware returned 0x80000030 (a flash block did "
                          "not take its data)"));
    // The saved flash holds the erased block, not the volume header it had.
    EXPECT_EQ(boardFlash(0x6A0000 + 40, 4), std::vector<uint8_t>(4, 0xFF));
}

// The text names the failed blocks too, and the request list shows the attempts in their place.
TEST_F(ZlflashTool, AFailedUpdateNamesItsFailedBlocksInTheText)
{
    json profile = json::parse(readFile(board_));
    profile["flash"]["stuckBlocks"] = json::array({{{"offset", "0x960000"}, {"failures", "always"}}});
    writeFile(board_, profile.dump(2));
    ToolRun r = run({"--board", board_.string(), "--verbose", "update", "--allow-reinstall",
                     Capsules::get().changedBlock.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, HasSubstr("\nfailed block 0x960000-0x960fff (21 requests not carried out)\n"));
    EXPECT_THAT(r.out, HasSubstr("\n0x960000-0x960fff: erase write, 21 attempts, failed (21 requests not "
                                 "carried out)\n"));
}

// The newer capsule's update rewrites the SICF block's first chunk, which holds the board's
// serial number, MAC and UUID records: a power cut right after its erase (the 108th flash request,
// after the rescue of the records into the block's last chunk) leaves the chunk erased. Running the
// capsule again completes the update with the board's records taken from the rescue.
TEST_F(ZlflashTool, AnUpdateCutOffAfterTheBoardRecordsWereErasedIsCompletedWithThem)
{
    json profile = json::parse(readFile(board_));
    profile["flash"]["powerCutAfterRequests"] = 108;
    writeFile(board_, profile.dump(2));
    json cut = runJson({"update", Capsules::get().newer.string()}, 2);
    EXPECT_EQ(cut["result"], 0x80000030u);
    EXPECT_EQ(boardFlash(0x564000, 8), std::vector<uint8_t>(8, 0xFF));
    // The rescue: "$BDR", its sizes and CRC, the records' length, the header and the records.
    const std::vector<uint8_t> rescue = boardFlash(0x567000, 0x100);
    EXPECT_EQ(std::vector<uint8_t>(rescue.begin(), rescue.begin() + 4),
              (std::vector<uint8_t>{'$', 'B', 'D', 'R'}));
    const size_t kept = 8 + 8 + 20 + 8 + 8 + 8 + 16; // header, serial number, MAC, UUID
    EXPECT_EQ(rescue[16], kept - 8);

    json again = runJson({"update", Capsules::get().newer.string()});
    EXPECT_EQ(again["result"], 0u);
    EXPECT_EQ(again["message"], "BIOS update successfully completed. ");
    // The header and the board's records are back in front of the new "SICF" record, and the
    // rescue is gone.
    const std::vector<uint8_t> now = boardFlash(0x564000, kept);
    EXPECT_EQ(now, std::vector<uint8_t>(rescue.begin() + 20, rescue.begin() + 20 + kept));
    EXPECT_EQ(std::string(now.begin() + 16, now.begin() + 34), "K580UN-2301-004217");
    EXPECT_EQ(boardFlash(0x567000, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(ZlflashTool, UpdateWithoutCheckMakesTheUpdateCallAlone)
{
    // An update run uploads nothing: without the validation before it in the same process the
    // BIOS has no capsule to verify.
    json update = runJson(
        {"--caller", "0x2E7F", "update", "--allow-reinstall", "--no-check", Capsules::get().same.string()},
        2);
    ASSERT_EQ(update["calls"].size(), 1u);
    EXPECT_EQ(update["calls"][0]["function"], "ZLFX_update_bios_firmware");
    EXPECT_EQ(update["result"], 0x80001002u);
    EXPECT_EQ(update["message"], "Security verification failed.");
    EXPECT_EQ(update["writeCount"], 0u);
    EXPECT_EQ(update["eraseCount"], 0u);

    // After a validation, the same caller's update verifies and returns before writing.
    json both = runJson({"--caller", "0x2E7F", "update", "--allow-reinstall", Capsules::get().same.string()});
    ASSERT_EQ(both["calls"].size(), 2u);
    EXPECT_EQ(both["result"], 0u);
    EXPECT_EQ(both["writeCount"], 0u);
}

TEST_F(ZlflashTool, BackupWritesTheInstalledImageWhenTheBiosAllowsIt)
{
    // A board whose BIOS offers no secure flash lets the image be read back.
    json profile = json::parse(readFile(board_));
    profile.erase("secureFlash");
    writeFile(board_, profile.dump(2));
    const fs::path backup = folder_ / "backup.rom";
    json report = runJson({"backup", backup.string()});
    EXPECT_EQ(report["result"], 0u);
    EXPECT_EQ(report["message"], "Image read successfully completed.");
    EXPECT_EQ(report["size"], 0x1000000u);
    EXPECT_EQ(readFile(backup), readFile(Capsules::get().installedRom));
    EXPECT_FALSE(fs::exists(backup.string() + ".tmp"));
}

// Files that are no capsule of their own length, or no file to read to an end, are refused before
// the board boots: the library is never called (nothing on stdout) and the board's files stay.
TEST_F(ZlflashTool, FilesThatAreNoCapsuleOfTheirLengthAreRefusedBeforeTheLibrary)
{
    const std::string capsule = readFile(Capsules::get().same);
    writeFile(folder_ / "long.cap", capsule + '\0');
    writeFile(folder_ / "short.cap", capsule.substr(0, capsule.size() - 1));
    writeFile(folder_ / "header.cap", capsule.substr(0, 27));
    writeFile(folder_ / "over.cap", "");
    fs::resize_file(folder_ / "over.cap", 0xFFFF + 0x1000000 + 1);
    ASSERT_EQ(::mkfifo((folder_ / "pipe.cap").c_str(), 0600), 0);
    const fs::path socketPath = folder_ / "socket.cap";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::string rom = Capsules::get().installedRom.string();

    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: cannot be read: it is a character device"},
        {(folder_ / "pipe.cap").string(), "pipe.cap: cannot be read: it is a FIFO"},
        {socketPath.string(), "socket.cap: cannot be read: it is a socket"},
        {folder_.string(), folder_.string() + ": cannot be read: it is a directory"},
        {(folder_ / "over.cap").string(),
         "over.cap: cannot be read: it is 0x1010000 bytes, over 0x100FFFF bytes, the most a capsule can be"},
        {(folder_ / "long.cap").string(),
         "long.cap is 16781313 bytes (0x1001001), but its capsule header gives a length of 16781312 bytes "
         "(0x1001000)"},
        {(folder_ / "short.cap").string(),
         "short.cap is 16781311 bytes (0x1000FFF), but its capsule header gives a length of 16781312 bytes "
         "(0x1001000)"},
        // Worded as zlcapsule words it.
        {(folder_ / "header.cap").string(),
         "header.cap: capsule size not valid: got 0x1B bytes but expected 0x1001000"},
        // A ROM image given for its capsule is named as one, with the command that wraps it.
        {rom, "installed.rom is a 16 MiB ROM image, not a capsule: wrap it into a signed capsule first, with "
              "zlcapsule build " +
                  rom + " CAPSULE --key KEY"},
    };
    const std::map<std::string, FileState> before = folderState(folder_, "board");
    for (const auto &c : cases) {
        for (const char *command : {"check", "update"}) {
            SCOPED_TRACE(c.file + " " + command);
            ToolRun r = run({"--board", board_.string(), command, c.file});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_THAT(r.err, StartsWith("zlflash: "));
            EXPECT_THAT(r.err, HasSubstr(c.message));
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        }
    }
    ::close(listener);
    EXPECT_EQ(folderState(folder_, "board"), before);
}

// The update saves the profile and its flash image: either read-only makes it refuse before the
// library is called, and leaves both files as they were. The tests run as root, whom write bits do
// not stop, so this is the tool's own judgement of the mode.
TEST_F(ZlflashTool, AReadOnlyProfileOrFlashImageIsRefusedBeforeTheLibraryIsCalled)
{
    const fs::path image = folder_ / "board.flash.bin";
    ASSERT_EQ(run({"--board", board_.string(), "update", "--allow-reinstall",
                   Capsules::get().changedBlock.string()})
                  .exitCode,
              0);
    ASSERT_TRUE(fs::exists(image));
    const struct {
        fs::path readOnly;
        std::string message;
    } cases[] = {
        {board_, board_.string() + ": is read-only (mode 0444): the profile is left as it is"},
        {image, image.string() + ": is read-only (mode 0444): the flash image is left as it is"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.readOnly.filename().string());
        fs::permissions(c.readOnly, fs::perms(0444));
        const std::map<std::string, FileState> before = folderState(folder_, "board");
        // The installed capsule differs from the flash in a block: the update would write it.
        ToolRun r =
            run({"--board", board_.string(), "update", "--allow-reinstall", Capsules::get().same.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "") << "the library was called";
        EXPECT_EQ(r.err, "zlflash: " + c.message + " (make it writable to save it)\n");
        EXPECT_EQ(folderState(folder_, "board"), before);
        fs::permissions(c.readOnly, fs::perms(0644));
    }
}

// A save keeps each file's mode, leaves no temporary, and is not disturbed by the temporaries of a
// run that was killed (nor does it write over a file of the user's named like one). A temporary of
// the board's own files, named as a save names it, is a killed save's: the run removes it.
TEST_F(ZlflashTool, ASaveKeepsTheModesAndLeavesOtherFilesAlone)
{
    const fs::path image = folder_ / "board.flash.bin";
    ASSERT_EQ(run({"--board", board_.string(), "update", "--allow-reinstall",
                   Capsules::get().changedBlock.string()})
                  .exitCode,
              0);
    fs::permissions(board_, fs::perms(0640));
    fs::permissions(image, fs::perms(0600));
    for (const char *name : {"board.json.saving", "board.json.tmp", "board.flash.bin.saving",
                             "board.flash.bin.tmp", "board.json.0123abcd.tmp"})
        writeFile(folder_ / name, std::string("left by a killed run: ") + name);
    std::map<std::string, FileState> others = folderState(folder_, "board");
    others.erase("board.json");
    others.erase("board.flash.bin");
    ASSERT_EQ(others.erase("board.json.0123abcd.tmp"), 1u);
    const std::string imageBefore = readFile(image);

    ToolRun r =
        run({"--board", board_.string(), "update", "--allow-reinstall", Capsules::get().same.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(image), imageBefore) << "the update changed the flash";
    EXPECT_EQ(modeOf(board_), 0640u);
    EXPECT_EQ(modeOf(image), 0600u);
    std::map<std::string, FileState> after = folderState(folder_, "board");
    after.erase("board.json");
    after.erase("board.flash.bin");
    EXPECT_EQ(after, others) << "a temporary was left, or a file of that kind changed";
}

// An update beside an edit of the same board: each run holds the board until it saved it, so the
// later one loads what the earlier saved, and both the new flash and the variable stay.
TEST_F(ZlflashTool, AnUpdateBesideAVariableEditOfTheBoardKeepsBoth)
{
    std::string capsule = readFile(Capsules::get().changedBlock);
    const std::vector<uint8_t> newMain(capsule.begin() + kRomOffsetInCapsule + kFvMainOffset,
                                       capsule.begin() + kRomOffsetInCapsule + kFvMainOffset + kFvMainSize);
    for (int trial = 1; trial <= 5; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        copyDefault();
        StartedTool update = startTool(ZLFLASH_PROGRAM,
                                       {"--board", board_.string(), "update", "--allow-reinstall",
                                        Capsules::get().changedBlock.string()},
                                       folder_);
        StartedTool edit = startTool(ZLBOARD_PROGRAM,
                                     {"--board", board_.string(), "set-var", "Setup", "--offset", "0x20",
                                      "--value", std::to_string(trial), "--size", "1"},
                                     folder_);
        ToolRun updated = finishTool(update);
        ToolRun edited = finishTool(edit);
        ASSERT_EQ(updated.exitCode, 0) << updated.err;
        ASSERT_EQ(edited.exitCode, 0) << edited.err;
        EXPECT_EQ(boardFlash(kFvMainOffset, kFvMainSize), newMain) << "the update was lost";
        ToolRun field =
            runTool(ZLBOARD_PROGRAM,
                    {"--board", board_.string(), "--json", "var", "Setup", "--offset", "0x20", "--size", "1"},
                    folder_);
        ASSERT_EQ(field.exitCode, 0) << field.err;
        EXPECT_EQ(json::parse(field.out)["value"], trial) << "the variable was lost";
    }
}

// The disk fills up between the check before the calls and the save after them (here a limit on
// the size of the files zlflash writes, which its 16 MiB flash image passes): the calls' report is
// still printed, then the save's failure, with exit code 4; the board's files are as before the run
// and no temporary is left.
TEST_F(ZlflashTool, ASaveThatFailsAfterTheUpdateStillReportsTheCalls)
{
    const fs::path image = folder_ / "board.flash.bin";
    for (bool asJson : {true, false}) {
        SCOPED_TRACE(asJson ? "json" : "text");
        const std::map<std::string, FileState> before = folderState(folder_, "board");
        std::vector<std::string> arguments{"--board", board_.string(), "update", "--allow-reinstall",
                                           Capsules::get().changedBlock.string()};
        if (asJson)
            arguments.insert(arguments.begin(), "--json");
        ToolRun r = finishTool(startTool(ZLFLASH_PROGRAM, arguments, folder_, ToolLimits{1u << 20}));
        EXPECT_EQ(r.exitCode, 4) << r.err;
        if (asJson) {
            json report = json::parse(r.out);
            EXPECT_EQ(report["result"], 0u);
            EXPECT_EQ(report["calls"].size(), 2u);
            EXPECT_GT(report["writeCount"], 0u);
        } else {
            EXPECT_THAT(r.out, HasSubstr("ZLFX_update_bios_firmware"));
            EXPECT_THAT(r.out, HasSubstr("BIOS update successfully completed."));
        }
        std::vector<std::string> err = lines(r.err);
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), "zlflash: the board was not saved after the calls, so its profile and flash "
                              "image are as they were before the run, not as the calls left the flash: " +
                                  image.string() + ": cannot be written: File too large");
        EXPECT_EQ(folderState(folder_, "board"), before);
    }
}

// The offset of the first byte where two files differ, at or after `from`.
uint32_t firstDifference(const std::string &a, const std::string &b, std::size_t from = 0)
{
    auto [at, ignored] = std::mismatch(a.begin() + from, a.end(), b.begin() + from);
    return uint32_t(at - a.begin());
}

const json *region(const json &verify, const std::string &name)
{
    for (const json &r : verify["regions"])
        if (r["name"] == name)
            return &r;
    return nullptr;
}

// verify compares the installed flash region by region with a capsule's ROM image or a ROM file:
// the board's own image is equal everywhere, its capsule differs only in the board data that an
// update carries over, and other images differ where they do, with the first offsets named. It
// changes nothing on the board.
TEST_F(ZlflashTool, VerifyComparesTheFlashWithACapsuleOrARomFileRegionByRegion)
{
    const Capsules &c = Capsules::get();
    const std::string installed = readFile(c.installedRom);
    const struct {
        fs::path file;
        std::string kind;
        std::vector<std::string> different; // the regions that differ, each at its first difference
        std::vector<std::string> boardData;
    } cases[] = {
        {c.installedRom, "romImage", {}, {}},
        {c.same, "capsule", {}, {"FV_BACKUP", "FV_US_MAIN"}},
        {c.changedBlock, "capsule", {"FV_MAIN"}, {"FV_BACKUP", "FV_US_MAIN"}},
        {c.newerRom, "romImage", {"FV_BB"}, {"FV_BACKUP", "FV_US_MAIN"}},
    };
    const std::map<std::string, FileState> before = folderState(folder_, "board");
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file.filename().string());
        std::string image = readFile(k.file);
        if (k.kind == "capsule")
            image = image.substr(kRomOffsetInCapsule, 0x1000000);
        json verify = runJson({"verify", k.file.string()}, k.different.empty() ? 0 : 3);
        EXPECT_EQ(verify["fileKind"], k.kind);
        EXPECT_EQ(verify["equal"], k.different.empty());
        EXPECT_EQ(verify["differentRegions"], json(k.different));
        ASSERT_EQ(verify["regions"].size(), 15u);
        for (const json &r : verify["regions"]) {
            const std::string name = r["name"];
            const bool differs = std::count(k.different.begin(), k.different.end(), name) > 0;
            const bool boardData = std::count(k.boardData.begin(), k.boardData.end(), name) > 0;
            EXPECT_EQ(r["state"], differs ? "different" : boardData ? "boardData" : "equal") << name;
            EXPECT_EQ(r["differentBlocks"] > 0u, differs || boardData) << name;
        }
        for (const std::string &name : k.different) {
            const json &r = *region(verify, name);
            const uint32_t first = firstDifference(installed, image, r["offset"]);
            EXPECT_EQ(r["differences"][0]["offset"], first) << name;
            EXPECT_EQ(r["differences"][0]["file"],
                      JsonStyle::bytes(reinterpret_cast<const uint8_t *>(image.data()) + first, 8));
            ToolRun text = run({"--board", board_.string(), "verify", k.file.string()});
            EXPECT_EQ(text.exitCode, 3);
            char at[32];
            std::snprintf(at, sizeof at, "at 0x%06x: file ", first);
            EXPECT_THAT(text.out, HasSubstr(at));
            EXPECT_EQ(text.err,
                      "zlflash: the flash differs from " + k.file.string() + " in 1 region: " + name + "\n");
        }
    }
    EXPECT_EQ(folderState(folder_, "board"), before);
}

// info and check show the version blocks, the installed one as the library reads it through the
// flash window: after the newer capsule's update, its version is installed and verify finds the
// capsule in the flash.
TEST_F(ZlflashTool, InfoAndCheckShowTheFirmwareVersionsAndTheUpdateInstallsTheNewerOne)
{
    const sim::RomOptions older = sim::romOptions(sim::RomVariant::Installed);
    const sim::RomOptions newer = sim::romOptions(sim::RomVariant::Newer);
    ASSERT_NE(older.biosVersion, newer.biosVersion);
    auto expectVersion = [](const json &firmware, const sim::RomOptions &options) {
        EXPECT_EQ(firmware["model"], options.model);
        EXPECT_EQ(firmware["customer"], options.customer);
        EXPECT_EQ(firmware["projectCode"], options.projectCode);
        EXPECT_EQ(firmware["version"], options.biosVersion);
        EXPECT_EQ(firmware["date"], options.releaseDate);
        EXPECT_EQ(firmware["refusesUpdate"], false);
    };
    expectVersion(runJson({"info"})["installedFirmware"], older);
    json check = runJson({"check", Capsules::get().newer.string()});
    expectVersion(check["installedFirmware"], older);
    expectVersion(check["capsuleFirmware"], newer);
    ToolRun text = run({"--board", board_.string(), "check", Capsules::get().newer.string()});
    EXPECT_THAT(text.out,
                testing::ContainsRegex("\nversion +" + older.biosVersion + " +" + newer.biosVersion + "\n"));

    EXPECT_EQ(runJson({"verify", Capsules::get().newer.string()}, 3)["differentRegions"], json({"FV_BB"}));
    runJson({"update", Capsules::get().newer.string()});
    expectVersion(runJson({"info"})["installedFirmware"], newer);
    ToolRun info = run({"--board", board_.string(), "info"});
    EXPECT_THAT(info.out, HasSubstr("\nversion      " + newer.biosVersion + "\n"));
    EXPECT_THAT(info.out, HasSubstr("\ndate         " + newer.releaseDate + "\n"));
    EXPECT_TRUE(runJson({"verify", Capsules::get().newer.string()})["equal"]);
}

// --verbose lists the run's requests as flashrom -V does: a line per block in the order the BIOS
// served them, the skipped blocks between them counted in their place. The lines add up to the
// report's counts.
TEST_F(ZlflashTool, VerboseListsEveryRequestOfTheRunInOrder)
{
    ToolRun r = run({"--board", board_.string(), "--verbose", "update", "--allow-reinstall",
                     Capsules::get().changedBlock.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> list;
    bool inList = false;
    for (const std::string &line : lines(r.out)) {
        inList = inList || line == "begin";
        if (inList)
            list.push_back(line);
    }
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.back(), "end");
    const std::regex block("0x([0-9a-f]{6})-0x([0-9a-f]{6}): (erase write|erase|write)");
    const std::regex skipped("skipped ([0-9]+) blocks? already holding the new data");
    uint64_t erases = 0, writes = 0, skips = 0;
    std::vector<std::string> order;
    for (std::size_t i = 1; i + 1 < list.size(); i++) {
        std::smatch m;
        if (std::regex_match(list[i], m, skipped)) {
            skips += std::stoull(m[1]);
        } else {
            ASSERT_TRUE(std::regex_match(list[i], m, block)) << list[i];
            erases += m[3].str().find("erase") != std::string::npos;
            writes += m[3].str().find("write") != std::string::npos;
            order.push_back(m[1].str() + " " + m[3].str());
        }
    }
    auto position = [&](const std::string &entry) {
        return std::find(order.begin(), order.end(), entry) - order.begin();
    };
    // FV_US_MAIN's first block, the changed FV_MAIN block, the SICF block's last, the signature.
    EXPECT_LT(position("6a0000 erase write"), position("960000 erase write"));
    EXPECT_LT(position("960000 erase write"), position("567000 erase write"));
    EXPECT_EQ(order.back(), "6a0028 write");
    EXPECT_EQ(position("500000 erase"), 0);

    json update =
        runJson({"--verbose", "update", "--allow-reinstall", Capsules::get().changedBlock.string()});
    EXPECT_EQ(update["requests"].front()["kind"], "begin");
    EXPECT_EQ(update["requests"].back()["kind"], "end");
    copyDefault();
    json fresh = runJson({"update", "--allow-reinstall", Capsules::get().changedBlock.string()});
    EXPECT_EQ(erases, fresh["eraseCount"]);
    EXPECT_EQ(writes, fresh["writeCount"]);
    EXPECT_EQ(skips, fresh["skipCount"]);
}

// A caller that only stages the capsule gets a success with the library's "Image integrity check
// failed." and nothing written: the report says why. A direct caller's update does not, nor does a
// validation run (FLAG_VALIDATE_ONLY), which writes nothing for any caller and stages nothing.
TEST_F(ZlflashTool, ACapsuleCallersUpdateSaysTheBiosFlashesTheCapsuleItself)
{
    const struct {
        const char *caller;
        const char *flags;
        bool staged;
    } cases[] = {{"0x2E7F", "0", true},
                 {"0x1101", "0", true},
                 {"0x2E00", "0", false},
                 {"0x2E7F", "validate-only", false},
                 {"0x1101", "validate-only", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.caller) + " " + c.flags);
        ToolRun r = run({"--board", board_.string(), "--caller", c.caller, "--flags", c.flags, "update",
                         "--allow-reinstall", Capsules::get().same.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string note =
            "\nnote         caller " + std::string(c.caller) +
            " only stages the capsule: the BIOS verified it and flashes it itself at the next "
            "start, so nothing was written now\n";
        if (c.staged) {
            EXPECT_THAT(r.out, HasSubstr("\"Image integrity check failed.\""));
            EXPECT_THAT(r.out, HasSubstr(note));
        } else {
            EXPECT_THAT(r.out, testing::Not(HasSubstr("\nnote ")));
        }
    }
}

// Every key of every command's JSON follows the tools' style.
TEST_F(ZlflashTool, EveryJsonKeyIsCamelCase)
{
    const std::string capsule = Capsules::get().changedBlock.string();
    std::vector<std::string> keys;
    for (const auto &[arguments, exitCode] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"info"}, 0},
             {{"check", capsule}, 0},
             {{"--verbose", "update", "--allow-reinstall", capsule}, 0},
             {{"history"}, 0},
             {{"verify", Capsules::get().newer.string()}, 3},
             {{"backup", (folder_ / "backup.rom").string()}, 2}})
        collectKeys(runJson(arguments, exitCode), keys);
    ASSERT_FALSE(keys.empty());
    for (const std::string &key : keys)
        EXPECT_TRUE(JsonStyle::isKey(key)) << key;
}

// --system: the board of the driver library the tool loads (on Linux the simulator's, booted from
// the profile ZLSIM_BOARD names), which the tool neither boots nor saves, and an update there only
// with --allow-writes.
TEST_F(ZlflashTool, OnTheSystemsBoardAnUpdateNeedsAllowWritesAndNothingIsSaved)
{
    struct BoardVariable {
        explicit BoardVariable(const fs::path &path) { setenv("ZLSIM_BOARD", path.c_str(), 1); }
        ~BoardVariable() { unsetenv("ZLSIM_BOARD"); }
    } variable(board_);
    const std::string capsule = Capsules::get().changedBlock.string();
    const std::map<std::string, std::string> before = boardFiles();
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } mistakes[] = {
        {{"--system", "update", capsule},
         "update writes the BIOS flash of the installed driver library's board (--system): give "
         "--allow-writes "
         "to let it"},
        {{"--system", "update", "--no-check", capsule}, "give --allow-writes to let it"},
        {{"--system", "--board", board_.string(), "info"}, "--board and --system both given"},
        {{"--allow-writes", "info"}, "--allow-writes is for the board of the installed driver library"},
    };
    for (const auto &c : mistakes) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ToolRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith("zlflash: "));
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }

    ToolRun update = run({"--system", "--allow-writes", "--json", "update", "--allow-reinstall", capsule});
    ASSERT_EQ(update.exitCode, 0) << update.err;
    json report = json::parse(update.out);
    EXPECT_EQ(report["result"], 0u);
    EXPECT_GT(report["writeCount"].get<uint64_t>(), 0u);
    // Reads need no flag; the board the update wrote was not saved, so a new run reads the profile's.
    ToolRun verify = run({"--system", "verify", capsule});
    EXPECT_EQ(verify.exitCode, 3) << verify.err;
    EXPECT_EQ(boardFiles(), before);
}

} // namespace
