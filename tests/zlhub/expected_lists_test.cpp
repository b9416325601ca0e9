// The catalogue each board profile registers, as `zlhub --json list` shows
// it, against a reviewed list kept beside this test: registered ids in
// order, names, flags and ranges; and what it traces while it loads. A
// change to the catalogue is then a diff of those files.
// ZL_UPDATE_EXPECTED_LISTS=FOLDER writes what the build registers and traces
// into FOLDER instead of comparing.

#include "ZlhubProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The descriptor as the host sees it: what a host's table of the catalogue
// depends on. Values and statuses are the board's, not the catalogue's.
constexpr const char *kDescriptorKeys[] = {"name",  "defaultValue", "base",       "step",
                                           "count", "labels",       "lowerLimit", "upperLimit"};

std::string readWhole(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line per item, ids and flags in hex, so a diff of the file shows which
// item changed and how.
std::string listFile(const ordered_json &listed)
{
    std::string out = "[\n";
    for (size_t i = 0; i < listed.size(); i++) {
        const ordered_json &item = listed[i];
        ordered_json line;
        line["id"] = fmt::format("0x{:08X}", item.at("id").get<uint32_t>());
        line["flags"] = fmt::format("0x{:08X}", item.at("flags").get<uint32_t>());
        for (const char *key : kDescriptorKeys)
            line[key] = item.at(key);
        out += "  " + line.dump() + (i + 1 < listed.size() ? ",\n" : "\n");
    }
    return out + "]\n";
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The items only one side has, and those both have but differently.
std::string difference(const std::string &expected, const std::string &actual)
{
    std::vector<std::string> want = lines(expected), got = lines(actual);
    std::string report;
    for (const std::string &line : want)
        if (std::find(got.begin(), got.end(), line) == got.end())
            report += "- " + line + "\n";
    for (const std::string &line : got)
        if (std::find(want.begin(), want.end(), line) == want.end())
            report += "+ " + line + "\n";
    if (!report.empty())
        return report;
    // The same lines, but repeated or ordered otherwise: the first place they part.
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        at++;
    return fmt::format("line {} (of {} expected, {} now) is\n- {}\n+ {}\n", at + 1, want.size(), got.size(),
                       at < want.size() ? want[at] : "(end)", at < got.size() ? got[at] : "(end)");
}

std::vector<fs::path> profiles()
{
    std::vector<fs::path> out;
    for (const fs::directory_entry &entry : fs::directory_iterator(ZLHUB_PROFILE_DIR))
        if (entry.path().extension() == ".json")
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExpectedLists, EveryProfileRegistersItsReviewedCatalogue)
{
    const char *update = std::getenv("ZL_UPDATE_EXPECTED_LISTS");
    const fs::path expectedDir = fs::path(update != nullptr ? update : ZLHUB_EXPECTED_LIST_DIR);
    std::vector<fs::path> boards = profiles();
    ASSERT_FALSE(boards.empty());
    for (const fs::path &profile : boards) {
        SCOPED_TRACE(profile.filename().string());
        // A copy, so that nothing the run might save reaches the source tree;
        // an overlay's "default" base is the embedded default profile.
        std::string board = temporaryPath(profile.filename().string());
        fs::copy_file(profile, board, fs::copy_options::overwrite_existing);
        ZlhubRun run = runZlhub({"--plugin", ZLHUB_PLUGIN, "--board", board, "--json", "list"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string actual = listFile(ordered_json::parse(run.out));
        fs::path expectedFile = expectedDir / profile.filename();
        if (update != nullptr) {
            std::ofstream out(expectedFile, std::ios::binary);
            out << actual;
            ASSERT_TRUE(out.flush()) << "cannot write " << expectedFile;
            continue;
        }
        ASSERT_TRUE(fs::exists(expectedFile))
            << "no reviewed list " << expectedFile
            << "; write it with ZL_UPDATE_EXPECTED_LISTS=FOLDER and review it";
        std::string expected = readWhole(expectedFile);
        EXPECT_EQ(expected, actual) << "the catalogue of " << profile.filename() << " changed:\n"
                                    << difference(expected, actual);
    }
    fs::remove_all(fs::path(temporaryPath("x")).parent_path());
}

// What the plug-in traces while it loads on each board, verbatim: the
// chains' registration lines and every constructor's own traces.
TEST(ExpectedLists, EveryProfileTracesItsReviewedLoad)
{
    const char *update = std::getenv("ZL_UPDATE_EXPECTED_LISTS");
    const fs::path expectedDir = fs::path(update != nullptr ? update : ZLHUB_EXPECTED_LIST_DIR);
    for (const fs::path &profile : profiles()) {
        SCOPED_TRACE(profile.filename().string());
        std::string board = temporaryPath(profile.filename().string());
        fs::copy_file(profile, board, fs::copy_options::overwrite_existing);
        ZlhubRun run = runZlhub({"--plugin", ZLHUB_PLUGIN, "--board", board, "trace"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        fs::path expectedFile = expectedDir / profile.filename().replace_extension(".trace");
        if (update != nullptr) {
            std::ofstream out(expectedFile, std::ios::binary);
            out << run.out;
            ASSERT_TRUE(out.flush()) << "cannot write " << expectedFile;
            continue;
        }
        ASSERT_TRUE(fs::exists(expectedFile))
            << "no reviewed trace " << expectedFile
            << "; write it with ZL_UPDATE_EXPECTED_LISTS=FOLDER and review it";
        std::string expected = readWhole(expectedFile);
        EXPECT_EQ(expected, run.out) << "the load traces of " << profile.filename() << " changed:\n"
                                     << difference(expected, run.out);
    }
    fs::remove_all(fs::path(temporaryPath("x")).parent_path());
}

} // namespace
