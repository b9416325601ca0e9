// Every tool's --json output follows the tools' one style: camelCase keys, a code's name beside the
// code, bytes as the profiles write them, numbers as JSON numbers.
#include "tools/common/JsonStyle.h"
#include "ScratchFolder.h"
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Keys whose arrays hold bytes.
const std::set<std::string> kByteKeys = {"data", "bytes", "oldBytes", "ram", "codes"};

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string hexText(uint32_t number)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", number);
    return text;
}

// A code is a number whose key is "result" or "status", or ends in "Result" or "Status".
bool isCodeKey(const std::string &key)
{
    return key == "result" || key == "status" || endsWith(key, "Result") || endsWith(key, "Status");
}

// The style faults of a document, each with its path.
void collectFaults(const Json &json, const std::string &path, std::vector<std::string> &faults)
{
    static const std::regex hexLine("([0-9A-F]{2})( [0-9A-F]{2}){0,15}");
    static const std::regex hexNumber("0[xX][0-9A-Fa-f]+");
    if (json.is_object()) {
        for (const auto &[key, value] : json.items()) {
            const std::string at = path + "." + key;
            if (!JsonStyle::isKey(key))
                faults.push_back(at + ": key not camelCase");
            if (isCodeKey(key) && value.is_number()) {
                auto name = json.find(key + "Name");
                if (name == json.end() || !name->is_string())
                    faults.push_back(at + ": code without " + key + "Name");
            }
            if (kByteKeys.count(key) != 0 && value.is_array()) {
                for (const Json &line : value) {
                    if (!line.is_string() || !std::regex_match(line.get<std::string>(), hexLine)) {
                        faults.push_back(at + ": bytes not as lines of hex pairs");
                        break;
                    }
                }
            }
            // An id's hex text goes beside the number, under the number's key and "Hex".
            if (endsWith(key, "Hex") && value.is_string()) {
                auto number = json.find(key.substr(0, key.size() - 3));
                if (number == json.end() || !number->is_number_unsigned() ||
                    value.get<std::string>() != hexText(number->get<uint32_t>()))
                    faults.push_back(at + ": hex text without its number beside it");
                continue;
            }
            collectFaults(value, at, faults);
        }
    } else if (json.is_array()) {
        for (std::size_t i = 0; i < json.size(); i++)
            collectFaults(json[i], path + "[" + std::to_string(i) + "]", faults);
    } else if (json.is_string() && std::regex_match(json.get<std::string>(), hexNumber)) {
        faults.push_back(path + ": a number written as text");
    }
}

class JsonStyleTest : public testing::Test {
  protected:
    void SetUp() override
    {
        board_ = (folder_.path() / "board.json").string();
        fs::copy_file(ZL_DEFAULT_PROFILE, board_);
        rom_ = (folder_.path() / "rom.bin").string();
        capsule_ = (folder_.path() / "bios.cap").string();
        ASSERT_EQ(run(ZLCAPSULE_PROGRAM, {"rom", rom_, "--variant", "capsule"}).exitCode, 0);
        ASSERT_EQ(run(ZLCAPSULE_PROGRAM, {"build", rom_, capsule_, "--key", ZL_TEST_KEY}).exitCode, 0);
    }

    ToolRun run(const std::string &program, const std::vector<std::string> &arguments)
    {
        return runTool(program, arguments, folder_.path());
    }

    // Runs the command, which must succeed (or answer `expectedExit`), and checks its document.
    void expectStyle(const std::string &program, const std::vector<std::string> &arguments,
                     int expectedExit = 0)
    {
        SCOPED_TRACE(fs::path(program).filename().string() + " " + testing::PrintToString(arguments));
        ToolRun result = run(program, arguments);
        ASSERT_EQ(result.exitCode, expectedExit) << result.err;
        Json json = Json::parse(result.out, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << result.out;
        std::vector<std::string> faults;
        collectFaults(json, "", faults);
        EXPECT_THAT(faults, testing::IsEmpty()) << result.out;
    }

    ScratchFolder folder_{"json_style_test"};
    std::string board_;
    std::string rom_;
    std::string capsule_;
};

TEST_F(JsonStyleTest, Zlboard)
{
    for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
             {"vars"},
             {"var", "Setup"},
             {"var", "Setup", "--offset", "0x10", "--size", "2"},
             {"cmos"},
             {"cmos", "--index", "0x6E"},
             {"post-codes"},
             {"flash", "--offset", "0", "--length", "40"},
             {"rails"},
             {"set-var", "Setup", "--offset", "0x10", "--value", "0x1234", "--size", "2"},
             {"sensors"},
             {"set-sensor", "cpu", "45C"},
             {"sio"},
             {"resets"},
         }) {
        std::vector<std::string> arguments{"--json", "--board", board_};
        arguments.insert(arguments.end(), command.begin(), command.end());
        expectStyle(ZLBOARD_PROGRAM, arguments);
    }
}

TEST_F(JsonStyleTest, Zlcapsule)
{
    const std::string key = (folder_.path() / "my.key").string();
    const std::string pub = (folder_.path() / "my.pub.json").string();
    const std::string other = (folder_.path() / "other.rom").string();
    expectStyle(ZLCAPSULE_PROGRAM, {"--json", "rom", other, "--variant", "newer"});
    expectStyle(ZLCAPSULE_PROGRAM, {"--json", "build", rom_, capsule_, "--key", ZL_TEST_KEY});
    expectStyle(ZLCAPSULE_PROGRAM, {"--json", "sign", capsule_, "--key", ZL_TEST_KEY});
    expectStyle(ZLCAPSULE_PROGRAM, {"--json", "keygen", key, pub});
    expectStyle(ZLCAPSULE_PROGRAM, {"--json", "verify", capsule_, "--key", pub}, 2);
}

TEST_F(JsonStyleTest, Zlhub)
{
    for (const std::vector<std::string> &command : std::vector<std::vector<std::string>>{
             {"list"},
             {"describe", "Global Core SVID Voltage"},
             {"get", "Global Core SVID Voltage"},
             {"set", "Global Core SVID Voltage", "--sub", "offset=-50mV"},
             {"set", "Physical performance core select", "2", "+", "get", "Performance Core Ratio"},
             {"trace"},
             {"sensors"},
         }) {
        std::vector<std::string> arguments{"--json", "--board", board_};
        arguments.insert(arguments.end(), command.begin(), command.end());
        expectStyle(ZLHUB_PROGRAM, arguments);
    }
}

TEST_F(JsonStyleTest, Zlflash)
{
    // The 32-bit tool loads the 32-bit library, built beside it.
    const std::string backup = (folder_.path() / "installed.rom").string();
    expectStyle(ZLFLASH_PROGRAM, {"--json", "info"});
    expectStyle(ZLFLASH_PROGRAM, {"--json", "--board", board_, "check", capsule_});
    expectStyle(ZLFLASH_PROGRAM,
                {"--json", "--verbose", "--board", board_, "update", "--allow-reinstall", capsule_});
    expectStyle(ZLFLASH_PROGRAM, {"--json", "--board", board_, "history"});
    expectStyle(ZLFLASH_PROGRAM, {"--json", "--board", board_, "verify", capsule_});
    expectStyle(ZLFLASH_PROGRAM, {"--json", "--board", board_, "verify", rom_});
    // A refusal is a document too: the default board's secure flash refuses the read-back.
    expectStyle(ZLFLASH_PROGRAM, {"--json", "--board", board_, "backup", backup}, 2);
}

TEST_F(JsonStyleTest, Zlbench)
{
    expectStyle(ZLBENCH_PROGRAM, {"flash", "--json", "--runs", "1", "--key", ZL_TEST_KEY});
}

} // namespace
