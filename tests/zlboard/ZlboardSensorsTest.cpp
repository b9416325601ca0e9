// zlboard's view of the Super I/O: the board model's readings, shown and set in their units and
// kept in the profile, and the dump of the chip's registers.
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;
using Json = nlohmann::ordered_json;

class zlboardSensors : public ZlboardTest {
  protected:
    // Looks a reading up by its full name in a fresh run of the tool, so it sees what the board
    // file holds at the time of the call and not what an earlier command reported.
    Json reading(const std::string &board, const std::string &name) const
    {
        for (const Json &r : succeedJson({"--board", board, "sensors"}))
            if (r.at("name") == name)
                return r;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and a null Json is returned. A caller's at() on that null throws, which
        // GoogleTest reports as a failure of the test as well.
        ADD_FAILURE() << "no reading " << name;
        return {};
    }
};

TEST_F(zlboardSensors, ShowsTheDefaultBoardsReadings)
{
    std::string board = writeBoard(defaultProfile());
    // sim/profiles/default-superio.md.
    EXPECT_EQ(reading(board, "temperatures.cpu").at("reading"), 38);
    // The degree sign is the UTF-8 pair C2 B0. The literal is split because a hex escape takes in
    // all hex digits that follow, and the C would otherwise become part of \xB0.
    EXPECT_EQ(reading(board, "temperatures.cpu").at("unit"), "\xC2\xB0"
                                                             "C");
    EXPECT_EQ(reading(board, "temperatures.cpu").at("fault"), false);
    EXPECT_EQ(reading(board, "fans.cpu").at("reading"), 856);
    EXPECT_EQ(reading(board, "fans.cpu").at("unit"), "RPM");
    EXPECT_EQ(reading(board, "fans.cpu").at("curve").at("toRpm"), 2200);
    // A fan without a curve still carries the key, with null as its value: at() would throw if the
    // key were left out.
    EXPECT_EQ(reading(board, "fans.aioPump").at("curve"), nullptr);
    EXPECT_EQ(reading(board, "voltages.vcore").at("register"), 141);
    EXPECT_EQ(reading(board, "voltages.12v").at("registerReading"), 12.096);
    EXPECT_EQ(reading(board, "voltages.12v").at("unit"), "V");
    ZlboardRun run = succeed({"--board", board, "sensors"});
    EXPECT_THAT(run.out, HasSubstr("voltages.3v3                  3312 mV (register 207, reads 3312 mV)\n"));
    succeed({"--board", board, "set-sensor", "vrm", "fault:0xC1"});
    run = succeed({"--board", board, "sensors"});
    EXPECT_THAT(run.out, HasSubstr("temperatures.vrm              FAULT (code 0xC1)\n"));
}

TEST_F(zlboardSensors, SetSensorTakesTheReadingsUnitAndKeepsItInTheProfile)
{
    // A name may be the full path or its last part. For a part that two readings share, the unit
    // decides: "cpu" with 45C is the temperature, with 1200rpm the fan. Voltages land on a
    // register step: 3v3 showed 3312 mV for register 207, so 16 mV a step, and 3300 mV becomes 206
    // steps, read back as 3296 mV.
    const struct {
        const char *name, *value, *path, *key;
        Json expected;
    } cases[] = {
        {"cpu", "45C", "temperatures.cpu", "reading", 45},
        {"temperatures.cpu", "50", "temperatures.cpu", "reading", 50},
        {"cpuPackage",
         "61\xC2\xB0"
         "C",
         "temperatures.cpuPackage", "reading", 61},
        {"motherboard", "-5", "temperatures.motherboard", "reading", -5},
        {"vrm", "fault:0xC3", "temperatures.vrm", "faultCode", 0xC3},
        {"vrm", "fault:0xC4", "temperatures.vrm", "reading", nullptr},
        {"vrm", "fault:0xC5", "temperatures.vrm", "fault", true},
        {"cpu", "1200rpm", "fans.cpu", "reading", 1200},
        {"fans.cpu", "1300", "fans.cpu", "curve", nullptr}, // a fixed speed drops the curve
        {"chassis4", "900RPM", "fans.chassis4", "reading", 900},
        {"12v", "11.9V", "voltages.12v", "register", 124},
        {"voltages.12v", "12000mV", "voltages.12v", "registerReading", 12.0},
        {"vcore", "1.25V", "voltages.vcore", "reading", 1.25},
        {"3v3", "3300", "voltages.3v3", "registerReading", 3.296},
    };
    // All cases work on one board in turn, so later ones start from what earlier ones saved. The
    // three vrm cases each look at a different key of a faulted reading: its code, its null
    // reading and its fault flag.
    std::string board = writeBoard(defaultProfile());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        Json set = succeedJson({"--board", board, "set-sensor", c.name, c.value});
        EXPECT_EQ(set.at("name"), c.path);
        // The report of the set command has to agree with the later run below. Where null is
        // expected the key must still exist, since at() throws on a missing one.
        EXPECT_EQ(set.at(c.key), c.expected);
        // A fresh run reads the saved profile.
        EXPECT_EQ(reading(board, c.path).at(c.key), c.expected);
    }
}

TEST_F(zlboardSensors, MistakesLeaveTheProfileAsItWas)
{
    std::string board = writeBoard(defaultProfile());
    std::string before = readFile(board);
    // Without a unit "cpu" fits both a temperature and a fan, so it is refused instead of guessed.
    // 1.2345V is 1234.5 mV, which is no whole number of millivolts, and 70000 is over the 65535
    // that the message names as the limit.
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"set-sensor", "cpu", "50"}, "names both temperatures.cpu and fans.cpu"},
        {{"set-sensor", "gpu", "50C"}, "no reading \"gpu\""},
        {{"set-sensor", "cpu", "200C"}, "cannot show 200"},
        {{"set-sensor", "cpu", "-60C"}, "fault codes"},
        {{"set-sensor", "vrm", "fault:0xC8"}, "fault:0xC1 to fault:0xC7"},
        {{"set-sensor", "cpuPackage", "45.5C"}, "whole degrees"},
        {{"set-sensor", "fans.cpu", "70000rpm"}, "65535"},
        {{"set-sensor", "fans.cpu", "12V"}, "a speed"},
        {{"set-sensor", "12v", "1.2.3V"}, "a voltage"},
        {{"set-sensor", "vcore", "1.2345V"}, "whole millivolts"},
        {{"set-sensor", "3v3", "5V"}, "reads at most"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"--board", board};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The this-> is needed because the new variable is also called run and hides the member
        // function within its own initializer.
        ZlboardRun run = this->run(arguments);
        EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(c.arguments);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(run.out, "");
    }
    // The raw text is compared, not the parsed JSON, so a refused command that merely rewrote the
    // file in another layout would fail as well.
    EXPECT_EQ(readFile(board), before);
    // The built-in board has no file to keep the change.
    ZlboardRun run = this->run({"set-sensor", "cpu", "45C"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("built-in default board"));
}

TEST_F(zlboardSensors, SioDumpsDevicesBanksAndTheWindow)
{
    std::string board = writeBoard(defaultProfile());
    // Puts a known byte into the window: 45 is 0x2D. Address 0x71 is row 7, column 1, and as a
    // byte takes two digits and a blank, that column starts at character 3 of the row, where the
    // check below cuts it out.
    succeed({"--board", board, "set-sensor", "temperatures.cpu", "45C"});
    Json sio = succeedJson({"--board", board, "sio"});
    EXPECT_EQ(sio.at("globalRegisters").at(0), (Json{{"index", 0x20}, {"value", 0xB5}}));
    EXPECT_EQ(sio.at("globalRegisters").at(1), (Json{{"index", 0x21}, {"value", 0x61}}));
    Json monitor;
    for (const Json &d : sio.at("devices"))
        if (d.at("device") == 0x0B)
            monitor = d;
    // monitor stays null when no device 0x0B was listed. Stopping here gives a clear message where
    // at() would throw.
    ASSERT_FALSE(monitor.is_null()) << "the hardware monitor's logical device";
    EXPECT_EQ(monitor.at("registers").at(0), (Json{{"index", 0x30}, {"value", 0x01}}));
    // Window row 0x70: CPU temperature 45 °C at 0x71.
    EXPECT_EQ(sio.at("window").at(7).get<std::string>().substr(3, 2), "2D");
    EXPECT_FALSE(sio.at("hwmBanks").empty());

    ZlboardRun run = succeed({"--board", board, "sio"});
    EXPECT_THAT(run.out, HasSubstr("global registers\n  20: B5 61"));
    // The row starts at index 0x30, so the dashes stand at 0x31, in the place of a value.
    EXPECT_THAT(run.out, HasSubstr("\nlogical device 0x0B\n  30: 01 --"));
    EXPECT_THAT(run.out, HasSubstr("\nbank 0x02\n"));
    EXPECT_THAT(run.out, HasSubstr("\nreading window 0x0A00-0x0AFF\n"));
}

TEST_F(zlboardSensors, BoardWithoutTheChipIsSaidSo)
{
    Json profile = defaultProfile();
    // Replaces the whole section, so the readings kept in it go as well and nothing but the flag
    // is left.
    profile["superIo"] = {{"present", false}};
    std::string board = writeBoard(profile);
    // The loop takes each command by value because the --board arguments are inserted at its
    // front.
    for (std::vector<std::string> command :
         std::vector<std::vector<std::string>>{{"sensors"}, {"sio"}, {"set-sensor", "cpu", "45C"}}) {
        command.insert(command.begin(), {"--board", board});
        ZlboardRun run = this->run(command);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("the board has no Super I/O chip"));
    }
}

} // namespace
