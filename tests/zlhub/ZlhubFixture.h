// The fixture the zlhub process tests share: zlhub run with the built plug-in, and the per-test
// temporary folder removed after each test.
#pragma once

#include "ZlhubProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

class ZlhubTest : public testing::Test {
  protected:
    void TearDown() override
    {
        std::filesystem::remove_all(std::filesystem::path(temporaryPath("x")).parent_path());
    }

    static ZlhubRun hub(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        return runZlhub(arguments);
    }
    // A run that must succeed quietly.
    static ZlhubRun succeed(const std::vector<std::string> &arguments)
    {
        ZlhubRun run = hub(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }
    static nlohmann::json succeedJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        return nlohmann::json::parse(succeed(arguments).out);
    }
};
