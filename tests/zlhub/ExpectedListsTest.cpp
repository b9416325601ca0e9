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
#include <functional>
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
        // The name the item registered: none where zlhub shows its group's.
        if (!item.at("nameGiven").get<bool>())
            line["name"] = nullptr;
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

// Runs zlhub with `command` on a copy of every board profile (so that nothing the run might save
// reaches the source tree; an overlay's "default" base is the embedded default profile) and
// compares what `form` makes of its output with the reviewed file PROFILE`extension`, or writes
// that file when ZL_UPDATE_EXPECTED_LISTS names a folder.
void compareWithReviewed(const std::vector<std::string> &command, const std::string &extension,
                         const char *what, const std::function<std::string(const std::string &)> &form)
{
    const char *update = std::getenv("ZL_UPDATE_EXPECTED_LISTS");
    const fs::path expectedDir = fs::path(update != nullptr ? update : ZLHUB_EXPECTED_LIST_DIR);
    std::vector<fs::path> boards = profiles();
    ASSERT_FALSE(boards.empty());
    for (const fs::path &profile : boards) {
        SCOPED_TRACE(profile.filename().string());
        std::string board = temporaryPath(profile.filename().string());
        fs::copy_file(profile, board, fs::copy_options::overwrite_existing);
        std::vector<std::string> arguments = {"--plugin", ZLHUB_PLUGIN, "--board", board};
        arguments.insert(arguments.end(), command.begin(), command.end());
        ZlhubRun run = runZlhub(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string actual = form(run.out);
        const fs::path expectedFile = expectedDir / fs::path(profile.filename()).replace_extension(extension);
        if (update != nullptr) {
            std::ofstream out(expectedFile, std::ios::binary);
            out << actual;
            ASSERT_TRUE(out.flush()) << "cannot write " << expectedFile;
            continue;
        }
        ASSERT_TRUE(fs::exists(expectedFile))
            << "no reviewed " << what << " " << expectedFile
            << "; write it with ZL_UPDATE_EXPECTED_LISTS=FOLDER and review it";
        const std::string expected = readWhole(expectedFile);
        EXPECT_EQ(expected, actual) << "the " << what << " of " << profile.filename() << " changed:\n"
                                    << difference(expected, actual);
    }
    fs::remove_all(fs::path(temporaryPath("x")).parent_path());
}

TEST(ExpectedLists, EveryProfileRegistersItsReviewedCatalogue)
{
    compareWithReviewed({"--json", "list"}, ".json", "catalogue",
                        [](const std::string &out) { return listFile(ordered_json::parse(out)); });
}

// What the plug-in traces while it loads on each board, verbatim: the
// chains' registration lines and every constructor's own traces.
TEST(ExpectedLists, EveryProfileTracesItsReviewedLoad)
{
    compareWithReviewed({"trace"}, ".trace", "load traces", [](const std::string &out) { return out; });
}

} // namespace
