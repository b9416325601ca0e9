// Runs the built zlboard program as a child process and captures what it prints; the fixture both
// suites of its tests stand on.
#pragma once

#include "ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

using ZlboardRun = ToolRun;

// The output passes through files in `folder`, which must exist.
ZlboardRun runZlboard(const std::vector<std::string> &arguments, const std::filesystem::path &folder);

// A scratch folder for the board copies and zlboard's output, and zlboard run in it.
class ZlboardTest : public testing::Test {
  protected:
    using Json = nlohmann::ordered_json;

    // The default board profile, to be edited and written with writeBoard.
    static Json defaultProfile();
    // `profile` as "board.json" in the folder, written as zlboard writes it; its path.
    std::string writeBoard(const Json &profile) const;

    ZlboardRun run(const std::vector<std::string> &arguments) const { return runZlboard(arguments, folder_); }
    // Exit code 0 and nothing on stderr.
    ZlboardRun succeed(const std::vector<std::string> &arguments) const;
    // succeed with --json first; the report.
    Json succeedJson(std::vector<std::string> arguments) const;

    ScratchFolder scratch_{"zlboard_tool_test"};
    const std::filesystem::path folder_ = scratch_.path();
};
