// zlflash history: every update run that made calls is recorded in the board profile (the flash
// section's updateHistory) with its time, capsule, SHA-256, version, result and blocks, and kept by
// the runs after it; a run refused before any call, and a check, record nothing; a malformed record
// in a profile is refused by the board's key rules.
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gcrypt.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_history {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

std::string sha256(const std::string &bytes)
{
    gcry_check_version(nullptr);
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string utcNow()
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

class UpdateHistory : public testing::Test {
  protected:
    void SetUp() override
    {
        writeFile(board_, readFile(ZL_DEFAULT_PROFILE));
        for (const char *variant : {"capsule", "newer"}) {
            const std::string rom = (folder_ / (std::string(variant) + ".rom")).string();
            const std::string capsule = (folder_ / (std::string(variant) + ".cap")).string();
            if (runTool(ZLCAPSULE_PROGRAM, {"rom", rom, "--variant", variant}, folder_).exitCode != 0 ||
                runTool(ZLCAPSULE_PROGRAM, {"build", rom, capsule, "--key", ZL_TEST_KEY}, folder_).exitCode !=
                    0)
                throw std::runtime_error("zlcapsule failed");
        }
    }
    ToolRun run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--board", board_.string()});
        return runTool(ZLFLASH_PROGRAM, arguments, folder_);
    }
    json history()
    {
        ToolRun r = run({"--json", "history"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return json::parse(r.out)["updates"];
    }
    std::string capsule(const char *variant) const
    {
        return (folder_ / (std::string(variant) + ".cap")).string();
    }

    ScratchFolder scratch_{std::string("zlflash_history.") +
                           testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
    const fs::path board_ = folder_ / "board.json";
};

TEST_F(UpdateHistory, EveryUpdateRunIsRecordedWithItsCapsuleResultAndBlocks)
{
    EXPECT_EQ(history(), json::array());
    ToolRun empty = run({"history"});
    EXPECT_EQ(empty.out, "no update recorded on this board\n");

    // Refused by the library's check (a caller it does not admit): recorded with its result, on a
    // board whose flash is still the factory image the profile names.
    const std::string started = utcNow();
    ToolRun refused = run({"--caller", "0xFFFFFFFF", "update", "--allow-reinstall", capsule("newer")});
    ASSERT_EQ(refused.exitCode, 2) << refused.err;
    ToolRun update = run({"--json", "update", capsule("newer")});
    ASSERT_EQ(update.exitCode, 0) << update.err;
    const json report = json::parse(update.out);
    const std::string ended = utcNow();
    // Neither a check nor a run the tool refused before any call is an update.
    ASSERT_EQ(run({"check", capsule("newer")}).exitCode, 0);
    ASSERT_EQ(run({"update", capsule("capsule")}).exitCode, 1);

    const json updates = history();
    ASSERT_EQ(updates.size(), 2u);
    const json &first = updates[0];
    EXPECT_EQ(first["callerId"], 0xFFFFFFFFu);
    EXPECT_EQ(first["result"], 0x80000022u);
    EXPECT_EQ(first["writeCount"], 0u);

    const json &second = updates[1];
    EXPECT_TRUE(std::regex_match(second["time"].get<std::string>(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
        << second["time"];
    EXPECT_GE(first["time"].get<std::string>(), started);
    EXPECT_LE(second["time"].get<std::string>(), ended);
    EXPECT_LE(first["time"], second["time"]);
    EXPECT_EQ(second["capsule"], capsule("newer"));
    EXPECT_EQ(second["sha256"], sha256(readFile(capsule("newer"))));
    EXPECT_EQ(second["version"], "1.30");
    EXPECT_EQ(second["date"], "03/20/2023");
    EXPECT_EQ(second["callerId"], 0x2E00u);
    EXPECT_EQ(second["flags"], 0u);
    EXPECT_EQ(second["result"], 0u);
    EXPECT_EQ(second["resultName"], "FLASH_OK");
    for (const char *count : {"eraseCount", "writeCount", "skipCount", "failedCount"})
        EXPECT_EQ(second[count], report[count]) << count;
    EXPECT_GT(second["writeCount"], 0u);

    ToolRun text = run({"history"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\nresult       0x80000022 ("));
    EXPECT_THAT(text.out,
                HasSubstr("\n\nupdate 2     " + second["time"].get<std::string>() + "\ncapsule      " +
                          capsule("newer") + "\nsha256       " + second["sha256"].get<std::string>() +
                          "\nfirmware     1.30 (03/20/2023)\n"));
    EXPECT_THAT(text.out, HasSubstr("\nresult       0x00000000 (success)\nblocks       " +
                                    std::to_string(uint64_t(second["writeCount"])) + " written, "));
}

// The records are profile keys like any other: one that no reader knows, or a value of the wrong
// kind, is refused with its key when the board loads.
TEST_F(UpdateHistory, AMalformedRecordIsRefusedWithItsKey)
{
    ASSERT_EQ(run({"update", capsule("newer")}).exitCode, 0);
    const json good = json::parse(readFile(board_));
    ASSERT_EQ(good["flash"]["updateHistory"].size(), 1u);
    const struct {
        const char *what;
        std::function<void(json &)> edit;
        const char *message;
    } cases[] = {
        {"no sha256", [](json &r) { r.erase("sha256"); }, "flash.updateHistory[0]"},
        {"sha256 not hex", [](json &r) { r["sha256"] = std::string(64, 'g'); },
         "key flash.updateHistory[0].sha256: got"},
        {"an unknown key", [](json &r) { r["operator"] = "me"; }, "flash.updateHistory[0].operator"},
        {"a result over 32 bits", [](json &r) { r["result"] = "0x100000000"; },
         "key flash.updateHistory[0].result: got"},
        {"not an object", [](json &r) { r = 5; }, "key flash.updateHistory[0]: got"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        json profile = good;
        c.edit(profile["flash"]["updateHistory"][0]);
        writeFile(board_, profile.dump(2));
        ToolRun r = run({"history"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
}

} // namespace

} // namespace update_history
