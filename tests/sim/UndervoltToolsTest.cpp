// An undervolt through the tools, each run a process of its own over one saved board: zlhub sets the
// cores' voltage offset through the plug-in, and the next runs of zlboard rails and zlhub sensors
// load the board the first saved and show the core rail and the monitor's reading moved by it.
#include "ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

class UndervoltTools : public testing::Test {
  protected:
    ToolRun succeed(const char *program, std::vector<std::string> arguments) const
    {
        if (std::string(program) == ZLHUB_PROGRAM)
            arguments.insert(arguments.begin(), {"--plugin", ZLHUB_PLUGIN});
        ToolRun run = runTool(program, arguments, scratch_.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return run;
    }

    // A copy of a shipped board profile in the scratch folder; its path.
    std::string board(const std::string &name) const
    {
        const std::string path = (scratch_ / name).string();
        writeFile(path, readFile(std::string(ZL_SIM_PROFILE_DIR) + "/" + name));
        return path;
    }

    // zlboard rails' core rail.
    Json coreRail(const std::string &board) const
    {
        Json rails = Json::parse(succeed(ZLBOARD_PROGRAM, {"--board", board, "--json", "rails"}).out);
        return rails.at("coreRegulator").at("rails").at(0);
    }

    int cpuCoreVoltage(const std::string &board) const
    {
        Json readings = Json::parse(succeed(ZLHUB_PROGRAM, {"--json", "--board", board, "sensors"}).out);
        for (const Json &r : readings)
            if (r.at("name") == "CPU Core Voltage")
                return r.at("value").get<int>();
        ADD_FAILURE() << "no CPU Core Voltage reading";
        return -1;
    }

    ScratchFolder scratch_{"sim_undervolt_tool_test"};
};

// The boards at power-on: the core rail follows the processor's 1.200 V, the monitor reads 1252 mV
// in steps of about 8.88 mV. The CPU voltage items take no operation, so a write meant to be kept
// for the next start (operation 1) goes to the processor as well.
TEST_F(UndervoltTools, AnOffsetSetThroughThePluginShowsInTheNextRunsOfRailsAndSensors)
{
    struct Case {
        const char *profile;
        const char *offset;
        const char *operation;
        int rail;            // mV, from 1200
        int reading;         // mV, from 1252
        const char *setting; // of the core rail in zlboard rails
        int vrmValue;        // "Actual VRM Core Voltage": 600 mV + 5 mV a step, or the offset from 127
    } cases[] = {
        {"default.json", "-50mV", "2", 1150, 1199, "identifier mode, following the processor's 1.150 V\n",
         110},
        {"default.json", "+50mV", "2", 1250, 1305, "identifier mode, following the processor's 1.250 V\n",
         130},
        {"default.json", "-50mV", "1", 1150, 1199, "identifier mode, following the processor's 1.150 V\n",
         110},
        {"vrm-offset.json", "-50mV", "2", 1150, 1199,
         "offset mode, following the processor's 1.150 V, offset +0 steps\n", 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.offset + " operation " + c.operation);
        const std::string path = board(c.profile);
        ASSERT_EQ(coreRail(path).at("millivolts"), 1200);
        ASSERT_EQ(cpuCoreVoltage(path), 1252);

        succeed(ZLHUB_PROGRAM, {"--board", path, "set", "Global Core SVID Voltage", "--sub",
                                std::string("offset=") + c.offset, "--operation", c.operation});
        const Json rail = coreRail(path);
        EXPECT_EQ(rail.at("millivolts"), c.rail);
        EXPECT_EQ(rail.at("processorRequestMillivolts"), c.rail);
        EXPECT_EQ(cpuCoreVoltage(path), c.reading);
        const std::string text = succeed(ZLBOARD_PROGRAM, {"--board", path, "rails"}).out;
        EXPECT_NE(text.find(c.setting), std::string::npos) << text;
        // In identifier mode the regulator's identifier register reads the request; in offset mode
        // the item reads the regulator's own offset, which the processor's leaves at 0.
        Json vrm = Json::parse(
            succeed(ZLHUB_PROGRAM, {"--json", "--board", path, "get", "Actual VRM Core Voltage"}).out);
        EXPECT_EQ(vrm.at("value"), c.vrmValue);
    }
}

} // namespace
