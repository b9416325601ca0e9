// zlboard import: a board profile made from a recording of the driver calls, checked by what the
// board built from it answers. The recordings are small JSON Lines fixtures of the calls a
// program makes to read each device, written the way the recording proxies write them.
#include "ZlboardProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testing::HasSubstr;
using Json = nlohmann::ordered_json;

constexpr uint16_t kSmbus = 0xEFA0;

// The calls of a recording, in order.
class Calls {
  public:
    Calls &in(uint16_t port, uint32_t value, unsigned size = 1)
    {
        return add(
            {{"call", "GetPortVal"}, {"port", port}, {"size", size}, {"result", true}, {"value", value}});
    }
    Calls &out(uint16_t port, uint32_t value, unsigned size = 1)
    {
        return add(
            {{"call", "SetPortVal"}, {"port", port}, {"value", value}, {"size", size}, {"result", true}});
    }
    Calls &msr(uint32_t msr, uint64_t value)
    {
        return add({{"call", "ZLIO_ReadMSR"}, {"msr", msr}, {"result", true}, {"value", value}});
    }
    Calls &writeMsr(uint32_t msr, uint64_t value)
    {
        return add({{"call", "ZLIO_WriteMSR"}, {"msr", msr}, {"value", value}, {"result", true}});
    }
    // A mapping with its snapshot, and its unmapping with the bytes the program left.
    Calls &map(uint64_t phys, uint32_t length, const std::vector<uint8_t> &bytes)
    {
        return add({{"call", "MapPhysToLin"},
                    {"phys", phys},
                    {"length", length},
                    {"result", true},
                    {"mapping", ++mappings_},
                    {"bytes", snapshot(bytes)}});
    }
    Calls &unmap(const std::vector<uint8_t> &bytes)
    {
        return add({{"call", "UnmapPhysicalMemory"},
                    {"mapping", mappings_},
                    {"result", true},
                    {"bytes", snapshot(bytes)}});
    }
    // Super I/O register `index` of logical device `device` read as `value`.
    Calls &sioRead(uint8_t device, uint8_t index, uint8_t value)
    {
        return out(0x2E, 0x87)
            .out(0x2E, 0x87)
            .out(0x2E, 0x07)
            .out(0x2F, device)
            .out(0x2E, index)
            .in(0x2F, value)
            .out(0x2E, 0xAA);
    }
    // The SMBus controller's byte-data read of `reg` at `address`: the status it ends with, then
    // (completed) the byte.
    Calls &smbusRead(uint8_t address, uint8_t reg, uint8_t status, uint8_t value)
    {
        in(kSmbus, 0x00)
            .out(kSmbus, 0x1E)
            .out(kSmbus + 3, reg)
            .out(kSmbus + 4, uint8_t(address << 1 | 1))
            .out(kSmbus + 2, 0x48);
        // The board's transfer takes 5 µs, an access 1 µs.
        in(kSmbus, 0x41).in(kSmbus, 0x41).in(kSmbus, 0x41).in(kSmbus, 0x41).in(kSmbus, status);
        if (status & 0x02)
            in(kSmbus + 5, value);
        return out(kSmbus, 0x5E);
    }

    std::string text(int version = 1) const
    {
        std::string text = Json{{"format", "zl-recording"}, {"version", version},
                                {"source", "simulator"},    {"width", 32},
                                {"program", "zlhub"},       {"started", "2027-01-04T09:30:00.000Z"},
                                {"mapCap", 65536}}
                               .dump() +
                           "\n";
        for (const Json &line : lines_)
            text += line.dump() + "\n";
        return text + "{\"note\": \"end\"}\n";
    }

  private:
    Calls &add(Json record)
    {
        Json line = {{"t", lines_.size()}};
        line.update(record);
        lines_.push_back(std::move(line));
        return *this;
    }
    static Json snapshot(const std::vector<uint8_t> &bytes)
    {
        Json data = Json::array();
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            std::string line;
            for (std::size_t i = at; i < bytes.size() && i < at + 16; i++)
                line += fmt(bytes[i], i != at);
            data.push_back(line);
        }
        return {{"offset", 0}, {"length", bytes.size()}, {"data", data}, {"crc32", 0}};
    }
    static std::string fmt(uint8_t b, bool blank)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        return std::string(blank ? " " : "") + digits[b >> 4] + digits[b & 0xF];
    }

    std::vector<Json> lines_;
    unsigned mappings_ = 0;
};

class zlboardImport : public ZlboardTest {
  protected:
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string path = (folder_ / name).string();
        writeFile(path, text);
        return path;
    }
    std::string path(const std::string &name) const { return (folder_ / name).string(); }
    Json profile(const std::string &name) const { return Json::parse(readFile(folder_ / name)); }
    // The import's --json report.
    Json import(const Calls &calls, std::vector<std::string> more = {},
                const std::string &output = "out.json") const
    {
        std::vector<std::string> arguments = {"--json", "import", write("r.jsonl", calls.text()), "-o",
                                              path(output)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Json::parse(succeed(arguments).out);
    }
};

TEST_F(zlboardImport, RefusesWhatIsNotARecordingOfAKnownVersionAndLeavesTheOutput)
{
    const std::string kept = "{\"base\": \"default\"}\n";
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "is not a recording: the file is empty"},
        {"{\"base\": \"default\"}\n", "is not a recording"},
        {"not json\n", "is not a recording"},
        {"{\"format\": \"zl-recording\", \"version\": 3}\n",
         "a recording of version 3, but this zlboard reads versions 1 to 2"},
        {"{\"format\": \"zl-recording\"}\n", "a recording of version null"},
        {"{\"format\": \"zl-recording\", \"version\": 1}\n{\"t\": 1, \"call\": \"GetPo",
         "line 2: not a JSON object"},
        {"{\"format\": \"zl-recording\", \"version\": 1}\n{\"t\": 1, \"call\": \"GetPortVal\", \"port\": "
         "\"0x70\"}\n",
         "line 2: key port: expected a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(folder_ / "out.json", kept);
        ZlboardRun run = this->run({"import", write("r.jsonl", c.text), "-o", path("out.json")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(readFile(folder_ / "out.json"), kept);
    }
    // The output may be neither the recording nor the base.
    const std::string recording = write("r.jsonl", Calls().msr(0x1A0, 1).text());
    const std::string text = readFile(recording);
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"import", recording, "-o", recording},
          std::vector<std::string>{"import", recording, "-o", path("out.json"), "--base", path("out.json")},
          std::vector<std::string>{"import", recording, "-o", path("out.flash.bin"), "--base",
                                   path("out.json")}}) {
        ZlboardRun run = this->run(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("name another file with -o"));
    }
    EXPECT_EQ(readFile(recording), text);
    EXPECT_EQ(readFile(folder_ / "out.json"), kept);
    ZlboardRun missing = run({"import", path("none.jsonl"), "-o", path("out.json")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("none.jsonl"));
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::UnorderedElementsAre("out.json", "r.jsonl"));
}

// Each device's protocol read back into its profile keys: the board built from the import shows
// the recorded values through zlboard's own views of it, and answers every recorded read.
TEST_F(zlboardImport, RecoversEachDevicesRegistersFromItsProtocol)
{
    std::vector<uint8_t> request(272, 0);
    const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    request[0] = 0x53; // field offset
    request[4] = 1;    // field size
    request[12] = 0x06, request[13] = 0x00, request[14] = 0x00, request[15] = 0x80;
    std::copy(std::begin(guid), std::end(guid), request.begin() + 16);
    for (std::size_t i = 0; i < 5; i++)
        request[32 + 2 * i] = uint8_t("Setup"[i]);
    std::vector<uint8_t> answer = request;
    answer[8] = 0x02;
    std::vector<uint8_t> empty(272, 0);

    Calls calls;
    calls.out(0x70, 0x8E)
        .in(0x71, 0xAB)     // CMOS 0x0E, the NMI mask bit aside
        .msr(0x1A0, 0x1234) // a plain MSR
        .in(0xA71, 55)
        .in(0xA12, 0xC3) // CPU 55 °C, VRM faulted
        .in(0xA00, 150)
        .in(0xA3C, 0x0203, 2)      // vcore register 150, CPU fan 0x0302 (a wide read)
        .sioRead(0x0D, 0xE1, 0x5A) // the fan control's low-speed enables
        .out(0x295, 0x4E)
        .in(0x296, 0x81)
        .out(0x295, 0x1D)
        .in(0x296, 0x03)                   // bank 1's second source: VRM
        .smbusRead(0x20, 0x0B, 0x42, 0x77) // the core regulator's register
        .smbusRead(0x49, 0x21, 0x44, 0)    // DIMM A2's PMIC does not answer
        .map(0xC0000050, 4, {0x02, 0, 0, 0})
        .unmap({0x02, 0, 0, 0}) // host bridge 0x50: graphics disabled
        .map(0x7FD00000, 0x10000, empty)
        .unmap(request) // a variable mailbox read
        .out(0xB2, 0x90)
        .map(0x7FD00000, 0x10000, answer)
        .unmap(answer);
    Json report = import(calls);
    EXPECT_EQ(report.at("asRecorded"), report.at("read"));
    EXPECT_EQ(report.at("notModelled"), Json::array());

    Json out = profile("out.json");
    EXPECT_EQ(out.at("base"), "default");
    EXPECT_EQ(out.at("msrs").at("0x1A0"), "0x0000000000001234");
    EXPECT_EQ(out.at("superIo").at("temperatures"), (Json{{"cpu", 55}, {"vrm", {{"fault", "0xC3"}}}}));
    EXPECT_EQ(out.at("superIo").at("fans").at("cpu"), 0x0302);
    EXPECT_EQ(out.at("superIo").at("registers"), (Json{{"devices", {{"0x0D", {{"0xE1", "0x5A"}}}}},
                                                       {"hwm", {{"0x01", {{"0x1D", "0x03"}}}}},
                                                       {"hwmSelect", "0x81"}}));
    EXPECT_EQ(out.at("pci").at("hostBridge").at("reg50"), "0x2");
    Json devices = out.at("smbus").at("devices");
    ASSERT_EQ(devices.size(), 3u) << devices.dump();
    EXPECT_EQ(devices[0].at("registers").at("0x0B"), "0x77");
    for (const Json &device : devices)
        EXPECT_NE(device.at("address"), "0x49");

    const std::string board = path("out.json");
    EXPECT_THAT(succeed({"--board", board, "cmos", "--index", "14"}).out, HasSubstr("0xAB"));
    EXPECT_THAT(succeed({"--board", board, "var", "Setup", "--offset", "0x53", "--size", "1"}).out,
                HasSubstr("0x02"));
    EXPECT_THAT(succeed({"--board", board, "sensors"}).out, HasSubstr("1332 mV (register 150"));

    // Configuration cycles through 0xCF8/0xCFC, a dword read at an offset lane.
    Calls ports;
    ports.out(0xCF8, 0x80000054, 4).in(0xCFC, 0, 4).out(0xCF8, 0x80000000, 4).in(0xCFE, 0xA7FF, 2);
    import(ports);
    EXPECT_EQ(profile("out.json").at("pci").at("hostBridge"),
              (Json{{"deviceId", "0xA7FF"}, {"reg54", "0x0"}}));
}

// Only a value read before the program wrote the register is the recorded board's: one read after
// a write shows the write, and the import keeps the base's for it.
TEST_F(zlboardImport, TakesNoValueThatTheProgramWroteBeforeItRead)
{
    Calls calls;
    calls.out(0x70, 0x0E)
        .out(0x71, 0x11)
        .in(0x71, 0x11) // CMOS written, then read
        .writeMsr(0x1A0, 0x99)
        .msr(0x1A0, 0x99) // an MSR written, then read
        .out(0x70, 0x0F)
        .in(0x71, 0x22)
        .out(0x71, 0x33)
        .in(0x71, 0x33) // read first: the read counts
        .smbusRead(0x20, 0x0C, 0x42, 0x44);
    Calls written = calls;
    // A write transfer to the register before its read.
    written.out(kSmbus + 3, 0x0D)
        .out(kSmbus + 4, 0x40)
        .out(kSmbus + 5, 0x99)
        .out(kSmbus + 2, 0x48)
        .in(kSmbus, 0x42);
    written.smbusRead(0x20, 0x0D, 0x42, 0x99);
    import(written);
    Json out = profile("out.json");
    EXPECT_FALSE(out.contains("msrs")) << out.dump();
    std::vector<std::string> ram = out.at("cmos").at("ram");
    EXPECT_EQ(ram[0].substr(14 * 3, 5), "00 22");
    Json registers = out.at("smbus").at("devices")[0].at("registers");
    EXPECT_EQ(registers.at("0x0C"), "0x44");
    EXPECT_EQ(registers.at("0x0D"), "0x88"); // the base's
}

// A device the import cannot model stays the base's, and the report names it with the reads it
// answers otherwise than the recording did.
TEST_F(zlboardImport, ReportsTheReadsTheNewBoardAnswersOtherwise)
{
    Calls calls;
    calls.msr(0x1A0, 0x1234)
        .in(0x80, 0x5A)
        .map(0x7FE00000, 16, std::vector<uint8_t>(16, 0x5A))
        .unmap(std::vector<uint8_t>(16, 0x5A));
    Json report = import(calls);
    EXPECT_EQ(report.at("read"), 3);
    EXPECT_EQ(report.at("asRecorded"), 1);
    EXPECT_EQ(report.at("notModelled"), (Json{"POST code port (0x80)", "ACPI tables"}));
    ZlboardRun text = succeed({"import", path("r.jsonl"), "-o", path("text.json")});
    EXPECT_THAT(text.out, HasSubstr("coverage: 1 of 3 values read (33.3%)"));
    EXPECT_THAT(text.out, HasSubstr("  ACPI tables: 1 of 1 values differ\n"));

    // A recording whose writes failed says so in its last line; the import warns that what the
    // lost records read is missing.
    std::string gap = calls.text();
    gap.replace(gap.rfind("{\"note\""), std::string::npos,
                "{\"t\": 9, \"note\": \"gap\", \"lost\": 12, \"reason\": \"No space left on device\"}\n");
    ZlboardRun lost = succeed({"import", write("gap.jsonl", gap), "-o", path("gap.json")});
    EXPECT_THAT(lost.out, HasSubstr("warning: the recording lost 12 records"));
    EXPECT_EQ(
        Json::parse(succeed({"--json", "import", path("gap.jsonl"), "-o", path("gap.json")}).out).at("lost"),
        12);
}

// The flash as read through its window: the base's image with the bytes read in place, beside the
// profile under its own name; under --scrub the identity records (the SICF block) stay the base's.
TEST_F(zlboardImport, FlashReadThroughItsWindowBecomesTheProfilesImage)
{
    const std::vector<uint8_t> start(16, 0x5A), records(16, 0xA5);
    Calls calls;
    calls.map(0xFF000000, 16, start).unmap(start).map(0xFF564010, 16, records).unmap(records);
    const struct {
        const char *output;
        std::vector<std::string> options;
        const char *records;
        int differ;
    } cases[] = {
        {"out.json", {}, "A5 A5 A5 A5", 0},
        // The default board's serial number record, "K580UN-...".
        {"scrubbed.json", {"--scrub"}, "4B 35 38 30 55 4E", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        Json report = import(calls, c.options, c.output);
        const std::string image = std::filesystem::path(c.output).stem().string() + ".flash.bin";
        EXPECT_EQ(report.at("flashImage"), image);
        EXPECT_EQ(profile(c.output).at("flash").at("image"), image);
        EXPECT_EQ(std::filesystem::file_size(folder_ / image), 0x1000000u);
        EXPECT_EQ(report.at("read").get<int>() - report.at("asRecorded").get<int>(), c.differ);
        const std::string board = path(c.output);
        EXPECT_THAT(succeed({"--board", board, "flash", "--offset", "0", "--length", "16"}).out,
                    HasSubstr("5A 5A 5A 5A"));
        EXPECT_THAT(succeed({"--board", board, "flash", "--offset", "0x564010", "--length", "16"}).out,
                    HasSubstr(c.records));
    }
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::UnorderedElementsAre("r.jsonl", "out.json", "out.flash.bin", "scrubbed.json",
                                                    "scrubbed.flash.bin"));
}

// --scrub alone keeps the recorded variables (the board's settings, which a working board needs);
// the variables named with --scrub-variable keep the base's contents.
TEST_F(zlboardImport, ScrubKeepsTheNamedVariablesOfTheBaseAndANamedBaseIsFoundFromTheOutput)
{
    std::vector<uint8_t> request(272, 0);
    request[0] = 0x53, request[4] = 1, request[12] = 0x06, request[15] = 0x80;
    const uint8_t guid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                              0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
    std::copy(std::begin(guid), std::end(guid), request.begin() + 16);
    for (std::size_t i = 0; i < 5; i++)
        request[32 + 2 * i] = uint8_t("Setup"[i]);
    std::vector<uint8_t> answer = request;
    answer[8] = 0x02;
    Calls calls;
    calls.map(0x7FD00000, 0x10000, std::vector<uint8_t>(272, 0))
        .unmap(request)
        .out(0xB2, 0x90)
        .map(0x7FD00000, 0x10000, answer)
        .unmap(answer)
        .msr(0x1A0, 0x1234);

    std::filesystem::create_directories(folder_ / "boards" / "mine");
    writeFile(folder_ / "boards" / "base.json", "{\"base\": \"default\", \"msrs\": {\"0x194\": \"0x5\"}}\n");
    const struct {
        std::vector<std::string> options;
        const char *setup; // Setup's byte 0x53 on the imported board
        Json notModelled;
    } cases[] = {
        {{"--scrub"}, "0x02", Json::array()},
        {{"--scrub-variable", "Setup"}, "0x01", Json{"variable mailbox"}},
        {{"--scrub-variable", "Setup:EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "--scrub-variable", "Other"},
         "0x01",
         Json{"variable mailbox"}},
        {{"--scrub-variable", "Setup:4570B7F1-ADE8-4943-8DC3-406472842384"}, "0x02", Json::array()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options[c.options.size() - 1]);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--base", path("boards/base.json")});
        Json report = import(calls, options, "boards/mine/out.json");
        EXPECT_EQ(report.at("scrubbed"), true);
        Json out = Json::parse(readFile(folder_ / "boards" / "mine" / "out.json"));
        EXPECT_EQ(out.at("base"), "../base.json");
        const std::string board = path("boards/mine/out.json");
        EXPECT_THAT(succeed({"--board", board, "var", "Setup", "--offset", "0x53", "--size", "1"}).out,
                    HasSubstr(c.setup));
        EXPECT_EQ(report.at("notModelled"), c.notModelled);
    }
}

// Where the firmware's tables are and which DSDT it publishes, with the SMI command port and the
// PM1a event block the FADT names, come from the tables' bytes the plug-in mapped; the board built
// from the import answers every read of them as recorded.
TEST_F(zlboardImport, TheAcpiTablesPlacesAndDsdtComeFromTheMappedBytes)
{
#ifndef ZLHUB_PROGRAM
    GTEST_SKIP() << "zlhub is built with the 32-bit plug-in only";
#else
    const Json acpi = {{"rsdp", "0xE0010"},
                       {"tables", "0x7FE40000"},
                       {"pm1", {{"eventBlock", "0x1C00"}}},
                       {"dsdt", "without-flash-descriptors"}};
    const Json chipset = {{"smiCommandPort", "0xB0"}};
    writeFile(folder_ / "recorded.json",
              Json{{"base", "default"}, {"chipset", chipset}, {"acpi", acpi}}.dump());
    // The BIOS area's first 4 KiB hold the root pointer; the tables are shorter.
    setenv("ZL_RECORD_MAP_CAP", "4096", 1);
    ToolRun recorded = runTool(
        ZLHUB_PROGRAM,
        {"--board", path("recorded.json"), "--record", path("r.jsonl"), "get", "CPU Cache Ratio"}, folder_);
    unsetenv("ZL_RECORD_MAP_CAP");
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    Json report = Json::parse(succeed({"--json", "import", path("r.jsonl"), "-o", path("out.json")}).out);
    Json out = profile("out.json");
    EXPECT_EQ(out.at("acpi"), acpi);
    EXPECT_EQ(out.at("chipset"), chipset);
    EXPECT_EQ(report.at("notModelled"), Json::array());
    for (const Json &device : report.at("devices"))
        if (device.at("name").get<std::string>().starts_with("ACPI")) {
            EXPECT_EQ(device.at("asRecorded"), device.at("read")) << device.dump();
        }
#endif
}

// The whole loop on the simulator: a board that differs from the default in its memory modules,
// Super I/O readings, MSRs and a CPUID leaf, recorded by zlhub; the board imported from the
// recording over the default lists as the recorded one did, and the recording replays on it
// identically.
TEST_F(zlboardImport, ABoardImportedFromARecordingListsAsTheRecordedBoard)
{
#ifndef ZLHUB_PROGRAM
    GTEST_SKIP() << "zlhub is built with the 32-bit plug-in only";
#else
    const std::filesystem::path profiles = std::filesystem::path(ZLBOARD_DEFAULT_PROFILE).parent_path();
    writeFile(folder_ / "four.json", readFile(profiles / "four-modules.json"));
    writeFile(folder_ / "recorded.json",
              Json{{"base", "four.json"},
                   {"superIo",
                    {{"temperatures", {{"cpu", 61}, {"vrm", {{"fault", "0xC2"}}}}},
                     {"voltages", {{"vcore", 1180}, {"12v", 11904}}},
                     {"fans", {{"aioPump", 2400}, {"chassis3", 950}}}}},
                   {"msrs", {{"0x1A0", "0x0000000000850088"}, {"0x1AD", "0x3A3A3A3A3B3B3D3D"}}},
                   {"cpuid", {{"0x6", {"0x00DFCFF7", "0x00000004", "0x00000409", "0x00010003"}}}}}
                  .dump(4));
    auto zlhub = [&](const std::vector<std::string> &arguments) {
        return runTool(ZLHUB_PROGRAM, arguments, folder_);
    };
    const std::string recording = path("list.jsonl");
    ToolRun recorded = zlhub({"--board", path("recorded.json"), "--record", recording, "list"});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;

    Json report = Json::parse(succeed({"--json", "import", recording, "-o", path("imported.json")}).out);
    EXPECT_GT(report.at("read").get<uint64_t>(), 500u);
    // The package's energy counter runs on with the board's clock; every other value read is
    // answered as recorded.
    EXPECT_GE(report.at("asRecorded").get<uint64_t>() + 4, report.at("read").get<uint64_t>());
    Json out = profile("imported.json");
    EXPECT_EQ(out.at("base"), "default");
    EXPECT_EQ(out.at("superIo").at("temperatures").at("cpu"), 61);
    EXPECT_EQ(out.at("msrs").at("0x1AD"), "0x3A3A3A3A3B3B3D3D");
    EXPECT_EQ(out.at("cpuid").at("0x6/0x0"), (Json{"0x00DFCFF7", "0x00000004", "0x00000409", "0x00010003"}));

    ToolRun listed = zlhub({"--board", path("imported.json"), "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, recorded.out);
    ToolRun replayed = zlhub({"--board", path("imported.json"), "replay", recording});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
    // The default board does not list so.
    EXPECT_NE(zlhub({"list"}).out, recorded.out);
#endif
}

// The overclocking mailbox's state as its answers showed it: a board whose core voltage offset and
// AVX offset were set, then listed, imports with those settings, so the new board answers the
// mailbox's reads as the recorded one did.
TEST_F(zlboardImport, TheOverclockingMailboxsAnswersBecomeItsSettings)
{
#ifndef ZLHUB_PROGRAM
    GTEST_SKIP() << "zlhub is built with the 32-bit plug-in only";
#else
    const std::filesystem::path profiles = std::filesystem::path(ZLBOARD_DEFAULT_PROFILE).parent_path();
    writeFile(folder_ / "board.json", readFile(profiles / "default.json"));
    auto zlhub = [&](const std::vector<std::string> &arguments) {
        return runTool(ZLHUB_PROGRAM, arguments, folder_);
    };
    for (const std::vector<std::string> &set :
         {std::vector<std::string>{"set", "Global Core SVID Voltage", "--sub", "offset=-50mV"},
          std::vector<std::string>{"set", "AVX Offset", "3x"}}) {
        std::vector<std::string> arguments = {"--board", path("board.json")};
        arguments.insert(arguments.end(), set.begin(), set.end());
        ToolRun run = zlhub(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const Json mailbox = profile("board.json").at("ocMailbox");
    ASSERT_NE(mailbox.at("domains").at("0").at("voltageOffset"), 0);
    ASSERT_NE(mailbox.at("avxOffset"), 0);
    const std::string recording = path("list.jsonl");
    ToolRun recorded = zlhub({"--board", path("board.json"), "--record", recording, "list"});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;

    Json report = Json::parse(succeed({"--json", "import", recording, "-o", path("imported.json")}).out);
    const Json imported = profile("imported.json").at("ocMailbox");
    EXPECT_EQ(imported.at("domains").at("0").at("voltageOffset"),
              mailbox.at("domains").at("0").at("voltageOffset"));
    EXPECT_EQ(imported.at("avxOffset"), mailbox.at("avxOffset"));
    bool answered = false;
    for (const Json &device : report.at("devices"))
        if (device.at("name") == "MSR 0x150") {
            EXPECT_EQ(device.at("asRecorded"), device.at("read"));
            answered = true;
        }
    EXPECT_TRUE(answered) << report.dump();
    EXPECT_THAT(report.at("notModelled").dump(), testing::Not(HasSubstr("MSR 0x150")));
    ToolRun replayed = zlhub({"--board", path("imported.json"), "replay", recording});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.out << replayed.err;
#endif
}

// The PCH GPIO pads as the first sideband mapping of each showed their configuration registers: a
// pad the program drove shows the drive in the mappings after it, which say nothing of the board.
TEST_F(zlboardImport, ThePadsOfTheSidebandMappingsBecomeTheProfilesPads)
{
    // Pads 0x13 and 0x14 of group 0: port 0x6E, pad configuration at 0x700, 16 bytes a pad.
    auto dw0 = [](uint32_t value) {
        return std::vector<uint8_t>{
            uint8_t(value), uint8_t(value >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    };
    Calls calls;
    calls.map(0xE06E0830, 16, dw0(0x201))
        .unmap(dw0(0x201))
        .map(0xE06E0840, 16, dw0(0x100))
        .unmap(dw0(0x201)) // the program drove the pad
        .map(0xE06E0840, 16, dw0(0x201))
        .unmap(dw0(0x201));
    Json report = import(calls);
    Json pads = profile("out.json").at("pchGpio").at("pads");
    EXPECT_EQ(pads, (Json{{"0x08000013", {{"dw0", "0x00000201"}}}})) << pads.dump();
    EXPECT_EQ(report.at("notModelled"), Json::array()) << report.dump();
}

// A board whose pads differ where the plug-in reads them (the rail select pads of "PCH Core
// Voltage" and "PCH 1.05V Primary Voltage", driven high) lists otherwise than the default; its
// import lists as it does.
TEST_F(zlboardImport, ABoardsPadsComeBackThroughItsImport)
{
#ifndef ZLHUB_PROGRAM
    GTEST_SKIP() << "zlhub is built with the 32-bit plug-in only";
#else
    const Json pads = {{"0x08000013", {{"dw0", "0x00000201"}}}, {"0x08000015", {{"dw0", "0x00000201"}}}};
    writeFile(folder_ / "pads.json", Json{{"base", "default"}, {"pchGpio", {{"pads", pads}}}}.dump(4));
    auto zlhub = [&](const std::vector<std::string> &arguments) {
        return runTool(ZLHUB_PROGRAM, arguments, folder_);
    };
    const std::string recording = path("list.jsonl");
    ToolRun recorded = zlhub({"--board", path("pads.json"), "--record", recording, "list"});
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    ASSERT_NE(zlhub({"list"}).out, recorded.out);

    Json report = Json::parse(succeed({"--json", "import", recording, "-o", path("imported.json")}).out);
    EXPECT_EQ(profile("imported.json").at("pchGpio").at("pads"), pads);
    EXPECT_THAT(report.at("notModelled").dump(), testing::Not(HasSubstr("GPIO")));
    ToolRun listed = zlhub({"--board", path("imported.json"), "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, recorded.out);
#endif
}

} // namespace
