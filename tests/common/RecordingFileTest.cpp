// The recording writer and the call recorder (tools/common/RecordingFile.h, CallRecorder.h): the
// file's mode and the paths it refuses, whole lines and a gap note on a full disk, and the records
// of each driver and host call as docs/recording-format.md gives them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "tools/common/CallRecorder.h"
#include "tools/common/RecordingCompare.h"
#include "tools/common/RecordingFile.h"
#include "zl/records.h"

namespace {

using Recording::Json;
// The records are read into non-const Json, whose [] answers null for a key a record lacks (a const
// Json's [] of a missing key is undefined), so that a missing key fails a check cleanly.

std::vector<std::string> fileLines(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(all.substr(at) + "<no newline>");
            break;
        }
        lines.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<Json> records(const std::filesystem::path &path)
{
    std::vector<Json> out;
    for (const auto &line : fileLines(path))
        out.push_back(Json::parse(line)); // a cut line fails here
    return out;
}

std::unique_ptr<Recording::File> makeFile(const std::filesystem::path &path, uint32_t mapCap = 65536)
{
    std::string error;
    auto file = Recording::File::create(path.string(), Recording::header("simulator", "test", mapCap), error);
    EXPECT_NE(file, nullptr) << error;
    return file;
}

uint64_t g_now = 0;
uint64_t testClock()
{
    return g_now;
}

TEST(RecordingFile, IsMadeForItsOwnerOnlyWithTheHeaderFirst)
{
    ScratchFolder folder("recording-mode");
    const auto path = folder / "rec.jsonl";
    // An older file open to everyone is replaced and closed to others; a umask of 0 opens nothing.
    {
        std::ofstream(path) << "older contents that must go\n";
    }
    chmod(path.c_str(), 0666);
    const mode_t oldMask = umask(0);
    auto file = makeFile(path, 4096);
    umask(oldMask);
    ASSERT_NE(file, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    file->write(Json{{"t", 5}, {"call", "GetPortVal"}});
    file->close(9);
    auto lines = records(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["format"], "zl-recording");
    EXPECT_EQ(lines[0]["version"], 2);
    EXPECT_EQ(lines[0]["source"], "simulator");
    EXPECT_EQ(lines[0]["width"], sizeof(void *) * 8);
    EXPECT_EQ(lines[0]["mapCap"], 4096);
    EXPECT_EQ(lines[1]["call"], "GetPortVal");
    EXPECT_EQ(lines[2], (Json{{"t", 9}, {"note", "end"}}));
}

TEST(RecordingFile, RefusesWhatIsNoRegularFile)
{
    ScratchFolder folder("recording-refuse");
    const auto target = folder / "target";
    {
        std::ofstream(target) << "kept\n";
    }
    const auto link = folder / "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const auto fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO with a reader opens: it must still be refused, not written to.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto dir = folder / "dir";
    std::filesystem::create_directory(dir);

    for (const auto &path : {link, fifo, dir}) {
        SCOPED_TRACE(path.string());
        std::string error;
        auto file = Recording::File::create(path.string(), Recording::header("proxy", "test", 16), error);
        EXPECT_EQ(file, nullptr);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    char buffer[16];
    EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "a line went into the FIFO";
    close(reader);
    EXPECT_EQ(fileLines(target), std::vector<std::string>{"kept"});
}

// Writes `count` records (numbered by "n", of varying length) in a child process whose files may
// grow to `limit` bytes at most, with SIGXFSZ ignored, as on a full disk; answers the child's exit.
int writeUnderLimit(const std::filesystem::path &path, rlim_t limit, int count)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        std::string error;
        auto file = Recording::File::create(path.string(), Recording::header("proxy", "test", 16), error);
        if (!file)
            _exit(3);
        struct rlimit rl {
            limit, limit
        };
        setrlimit(RLIMIT_FSIZE, &rl);
        for (int n = 0; n < count; n++)
            file->write(Json{{"t", n}, {"n", n}, {"pad", std::string(n % 3 == 0 ? 90 : 3, 'x')}});
        file->close(count);
        _exit(file->lost() != 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RecordingFile, AFullDiskLeavesWholeLinesAndEndsWithAGapNote)
{
    ScratchFolder folder("recording-full");
    const auto path = folder / "rec.jsonl";
    // Every limit from just past the header to a few lines further: each leaves the gap note a
    // different room, down to none.
    const std::size_t headerSize = Recording::header("proxy", "test", 16).dump().size() + 1;
    constexpr int kCount = 40;
    for (rlim_t limit = headerSize + 60; limit < headerSize + 700; limit += 7) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        ASSERT_EQ(writeUnderLimit(path, limit, kCount), 0) << "nothing was lost, or the file was not made";
        std::vector<Json> lines;
        ASSERT_NO_THROW(lines = records(path));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front()["format"], "zl-recording");
        Json &gap = lines.back();
        ASSERT_EQ(gap["note"], "gap") << gap.dump();
        EXPECT_EQ(gap["reason"], "File too large");
        // What is there is a whole beginning of the recording: no record after a hole.
        const int written = static_cast<int>(lines.size()) - 2;
        for (int n = 0; n < written; n++)
            EXPECT_EQ(lines[n + 1]["n"], n);
        EXPECT_EQ(gap["lost"], kCount - written);
    }
}

// A recorder on a file of its own, and the records it wrote (the header and the end note left out).
struct Recorded {
    explicit Recorded(const char *name, uint32_t mapCap = 65536) : folder(name), path(folder / "rec.jsonl")
    {
        g_now = 0;
        recorder = std::make_unique<Recording::CallRecorder>(makeFile(path, mapCap), mapCap, testClock);
    }
    std::vector<Json> finish()
    {
        recorder->close();
        auto lines = records(path);
        EXPECT_EQ(lines.back()["note"], "end");
        return std::vector<Json>(lines.begin() + 1, lines.end() - 1);
    }
    ScratchFolder folder;
    std::filesystem::path path;
    std::unique_ptr<Recording::CallRecorder> recorder;
};

TEST(CallRecorder, PortMsrCallbackAndCpuidRecords)
{
    Recorded rec("recorder-calls");
    g_now = 17;
    const uint32_t read = 0xA5;
    rec.recorder->onGetPortVal(0x2F, 1, 1, &read);
    rec.recorder->onGetPortVal(0x2F, 1, 0, &read);   // failed: the value is not the call's
    rec.recorder->onGetPortVal(0x2F, 4, 1, nullptr); // no pointer
    rec.recorder->onSetPortVal(0x2E, 0x87, 1, 1);
    const uint64_t msr = 0x1122334455667788ull;
    rec.recorder->onReadMsr(0x198, 1, &msr);
    rec.recorder->onReadMsr(0x199, 0, &msr);
    rec.recorder->onWriteMsr(0x199, &msr, 1);
    const uint8_t progress[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xFE};
    rec.recorder->onCallback(progress, 1);
    const uint32_t regs[4] = {1, 2, 3, 4};
    rec.recorder->onCpuid(7, 0, regs);
    auto lines = rec.finish();
    const std::vector<Json> expected = {
        {{"t", 17}, {"call", "GetPortVal"}, {"port", 0x2F}, {"size", 1}, {"result", 1}, {"value", 0xA5}},
        {{"t", 17}, {"call", "GetPortVal"}, {"port", 0x2F}, {"size", 1}, {"result", 0}, {"value", nullptr}},
        {{"t", 17}, {"call", "GetPortVal"}, {"port", 0x2F}, {"size", 4}, {"result", 1}, {"value", nullptr}},
        {{"t", 17}, {"call", "SetPortVal"}, {"port", 0x2E}, {"value", 0x87}, {"size", 1}, {"result", 1}},
        {{"t", 17}, {"call", "ZLIO_ReadMSR"}, {"msr", 0x198}, {"result", 1}, {"value", msr}},
        {{"t", 17}, {"call", "ZLIO_ReadMSR"}, {"msr", 0x199}, {"result", 0}, {"value", nullptr}},
        {{"t", 17}, {"call", "ZLIO_WriteMSR"}, {"msr", 0x199}, {"value", msr}, {"result", 1}},
        {{"t", 17},
         {"call", "SEG32_CALLBACK"},
         {"record", {"01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "FE"}},
         {"result", 1}},
        {{"t", 17}, {"call", "ZlioCpuid"}, {"leaf", 7}, {"subleaf", 0}, {"registers", {1, 2, 3, 4}}},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << "record " << i;
    // The frequent records are written out without a Json: each line is still the one the tools'
    // JSON writes, byte for byte, so that recordings compare line by line.
    for (const auto &line : fileLines(rec.path))
        EXPECT_EQ(line, Json::parse(line).dump());
}

TEST(CallRecorder, NumbersMappingsAndBlocksAndSnapshotsUpToTheCap)
{
    Recorded rec("recorder-maps", 16);
    std::vector<uint8_t> first(40), second(8, 0x11);
    for (std::size_t i = 0; i < first.size(); i++)
        first[i] = static_cast<uint8_t>(i);
    rec.recorder->onMapPhysToLin(0xF0000, 40, first.data(), 0x500);
    rec.recorder->onMapPhysToLin(0xE0000, 8, nullptr, 0);
    rec.recorder->onMapPhysToLin(0xD0000, 8, second.data(), 0x600);
    // A change beyond the kept bytes shows in the CRC at the unmapping.
    first[39] = 0xFF;
    rec.recorder->beforeUnmap(0x500, first.data());
    rec.recorder->onUnmap(0x500, 1);
    rec.recorder->beforeUnmap(0x500, first.data()); // gone now
    rec.recorder->onUnmap(0x500, 0);
    rec.recorder->onAllocatePhysMemory(4096, 0x7000, 0x900);
    rec.recorder->onAllocatePhysMemory(4096, 0, 0);
    rec.recorder->onFreePhysMemory(0x900, 1);
    rec.recorder->onFreePhysMemory(0x900, 0);
    auto lines = rec.finish();
    ASSERT_EQ(lines.size(), 9u);

    std::vector<uint8_t> atMapping(40);
    for (std::size_t i = 0; i < atMapping.size(); i++)
        atMapping[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(lines[0]["mapping"], 1);
    EXPECT_EQ(lines[0]["result"], true);
    EXPECT_EQ(lines[0]["bytes"], (Json{{"offset", 0},
                                       {"length", 16},
                                       {"data", {"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"}},
                                       {"crc32", Recording::crc32(atMapping.data(), 40)}}));
    EXPECT_EQ(lines[1]["result"], false);
    EXPECT_TRUE(lines[1]["mapping"].is_null());
    EXPECT_TRUE(lines[1]["bytes"].is_null());
    EXPECT_EQ(lines[2]["mapping"], 2);
    EXPECT_EQ(lines[2]["bytes"]["length"], 8);

    EXPECT_EQ(lines[3]["call"], "UnmapPhysicalMemory");
    EXPECT_EQ(lines[3]["mapping"], 1);
    // The kept bytes as at the mapping (its line 2, after the header): a reference to them.
    EXPECT_EQ(lines[3]["bytes"]["sameAs"], 2);
    EXPECT_EQ(lines[3]["bytes"]["length"], 16);
    EXPECT_EQ(lines[3]["bytes"]["crc32"], Recording::crc32(first.data(), 40));
    EXPECT_NE(lines[3]["bytes"]["crc32"], lines[0]["bytes"]["crc32"]);
    EXPECT_TRUE(lines[4]["mapping"].is_null());
    EXPECT_TRUE(lines[4]["bytes"].is_null());

    EXPECT_EQ(
        lines[5],
        (Json{{"t", 0}, {"call", "AllocatePhysMemory"}, {"size", 4096}, {"phys", 0x7000}, {"block", 1}}));
    EXPECT_TRUE(lines[6]["block"].is_null());
    EXPECT_EQ(lines[7], (Json{{"t", 0}, {"call", "FreePhysMemory"}, {"block", 1}, {"result", 1}}));
    EXPECT_TRUE(lines[8]["block"].is_null());
}

// A snapshot mostly like the latest whole one of its range refers to that line, with the runs of
// bytes that differ; the reader makes every snapshot whole again, as it was taken.
TEST(CallRecorder, ARepeatedSnapshotRefersToTheEarlierLineAndReadsBackWhole)
{
    Recorded rec("recorder-references", 64);
    std::vector<uint8_t> range(96);
    for (std::size_t i = 0; i < range.size(); i++)
        range[i] = static_cast<uint8_t>(i);
    std::vector<std::vector<uint8_t>> taken; // each snapshot's range as it was
    auto map = [&](uint64_t phys, uint64_t handle) {
        rec.recorder->onMapPhysToLin(phys, uint32_t(range.size()), range.data(), handle);
        taken.push_back(range);
    };
    auto unmap = [&](uint64_t handle) {
        rec.recorder->beforeUnmap(handle, range.data());
        rec.recorder->onUnmap(handle, 1);
        taken.push_back(range);
    };
    map(0x7FD00000, 1); // line 2: whole
    unmap(1);           // the same: a reference to line 2
    range[5] = 0xEE, range[6] = 0xEF, range[40] = 0x99;
    map(0x7FD00000, 2); // two runs changed
    range[90] = 0x42;   // beyond the kept 64 bytes: the CRC alone shows it
    unmap(2);
    map(0x7FE00000, 3); // another range: whole
    for (std::size_t i = 0; i < range.size(); i++)
        range[i] = static_cast<uint8_t>(0xFF - i);
    map(0x7FD00000, 4); // mostly changed: whole again (line 7)
    unmap(4);
    const std::vector<Json> lines = rec.finish();
    ASSERT_EQ(lines.size(), 7u);

    struct Expected {
        Json sameAs; // null: whole
        std::size_t changes;
    };
    const Expected expected[] = {{nullptr, 0}, {2, 0}, {2, 2}, {2, 2}, {nullptr, 0}, {nullptr, 0}, {7, 0}};
    for (std::size_t i = 0; i < lines.size(); i++) {
        Json bytes = lines[i]["bytes"];
        EXPECT_EQ(bytes["sameAs"], expected[i].sameAs) << "record " << i;
        EXPECT_EQ(bytes["data"].is_null(), !expected[i].sameAs.is_null()) << "record " << i;
        EXPECT_EQ(bytes.contains("changes") ? bytes["changes"].size() : 0, expected[i].changes)
            << "record " << i;
    }
    EXPECT_EQ(lines[2]["bytes"]["changes"][0], (Json{{"at", 5}, {"data", {"EE EF"}}}));

    std::ifstream in(rec.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const RecordingCompare::Recording read = RecordingCompare::parse(text, "rec.jsonl");
    ASSERT_EQ(read.records.size(), lines.size() + 1); // the end note
    for (std::size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(read.records[i].record["bytes"], Recording::snapshot(taken[i].data(), taken[i].size(), 64))
            << "record " << i;
}

TEST(RecordingFile, Crc32IsZlibs)
{
    const char check[] = "123456789";
    EXPECT_EQ(Recording::crc32(reinterpret_cast<const uint8_t *>(check), 9), 0xCBF43926u);
    EXPECT_EQ(Recording::crc32(nullptr, 0), 0u);
}

TEST(CallRecorder, KeepsTheMailboxBuffersBeforeAndAfterTheSmi)
{
    Recorded rec("recorder-smi");
    std::vector<uint8_t> mailbox(64, 0), flash(8192, 0x5A);
    rec.recorder->onMapPhysToLin(0x1000, 64, mailbox.data(), 1);
    rec.recorder->onMapPhysToLin(0x100000, 8192, flash.data(), 2);
    // Register 1 inside the mailbox, 2 outside every mapping, 4 at the flash buffer (kept to 4096
    // bytes), 3 inside the mailbox but not a register the firmware reads.
    const std::array<uint32_t, 7> registers = {0xB2, 0x1030, 0x9000, 0x1000, 0x100010, 0, 0};
    rec.recorder->beforeSetPortValReg(registers);
    mailbox[0x30] = 0xAB; // what the SMI answers
    rec.recorder->onSetPortValReg(0xB2, 0x42, 1, registers, 1);
    auto lines = rec.finish();
    ASSERT_EQ(lines.size(), 3u);
    Json &smi = lines[2];
    EXPECT_EQ(smi["registers"], Json(registers));
    EXPECT_EQ(smi["result"], 1);
    ASSERT_EQ(smi["buffers"].size(), 2u) << smi.dump();
    Json &mailboxBuffer = smi["buffers"][0];
    EXPECT_EQ(mailboxBuffer["register"], 1);
    EXPECT_EQ(mailboxBuffer["phys"], 0x1030);
    EXPECT_EQ(mailboxBuffer["mapping"], 1);
    EXPECT_EQ(mailboxBuffer["before"], (Json{"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}));
    EXPECT_EQ(mailboxBuffer["after"], (Json{"AB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}));
    Json &flashBuffer = smi["buffers"][1];
    EXPECT_EQ(flashBuffer["register"], 4);
    EXPECT_EQ(flashBuffer["mapping"], 2);
    EXPECT_EQ(flashBuffer["before"].size(), 4096u / 16);
    EXPECT_EQ(flashBuffer["after"], flashBuffer["before"]);
}

TEST(CallRecorder, HostCallsWithTheirStatusAndDataArea)
{
    Recorded rec("recorder-host");
    const char *labels[] = {"Off", "On"};
    ItemDescriptor d{0x04060022, "Fan source", 0x20000000, 1, 0, 1, 2, labels, 0, 1};
    rec.recorder->onRegister(0, 1);
    rec.recorder->onDescribe(0, &d);
    uint8_t area[2] = {0x12, 0x34};
    ItemStatus status{-1, 0, 7, 1, 0, 0, sizeof area, area};
    rec.recorder->onItemCall("get", 0, true, &status);
    // The item answers the size it needs, beyond the host's area: only the area is read.
    status.status = STATUS_DATA_TOO_SMALL;
    status.dataSize = 64;
    rec.recorder->onItemCall("get", 0, false, &status);
    rec.recorder->onItemCall("set", 0, true, nullptr);
    auto lines = rec.finish();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (Json{{"t", 0}, {"host", "register"}, {"item", 0}, {"result", 1}}));
    EXPECT_EQ(lines[1]["descriptor"], (Json{{"id", 0x04060022},
                                            {"name", "Fan source"},
                                            {"flags", 0x20000000},
                                            {"defaultValue", 1},
                                            {"base", 0},
                                            {"step", 1},
                                            {"count", 2},
                                            {"optionLabels", {"Off", "On"}},
                                            {"lowerLimit", 0},
                                            {"upperLimit", 1}}));
    EXPECT_EQ(lines[2], (Json{{"t", 0},
                              {"host", "get"},
                              {"item", 0},
                              {"phase", "start"},
                              {"status", -1},
                              {"value", 7},
                              {"operation", 1},
                              {"dataSize", 2},
                              {"data", {"12 34"}}}));
    EXPECT_EQ(lines[3]["phase"], "end");
    EXPECT_EQ(lines[3]["status"], STATUS_DATA_TOO_SMALL);
    EXPECT_EQ(lines[3]["dataSize"], 64);
    EXPECT_EQ(lines[3]["data"], (Json{"12 34"}));
    EXPECT_EQ(lines[4]["host"], "set");
    EXPECT_TRUE(lines[4]["status"].is_null());
}

} // namespace
