// zlbench run as a process: the flash benchmark's three cases over the default board, read from
// its JSON, and the mistakes on its command line.
#include "ToolProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

class ZlbenchTool : public testing::Test {
  protected:
    ToolRun bench(const std::vector<std::string> &arguments)
    {
        return runTool(ZLBENCH_PROGRAM, arguments, folder_);
    }

    ScratchFolder scratch_{"zlbench_test"};
    const fs::path folder_ = scratch_.path();
};

const json &byName(const json &cases, const std::string &name)
{
    for (const json &c : cases) {
        if (c.at("name") == name)
            return c;
    }
    throw std::runtime_error("no case " + name);
}

void expectCostsAddUp(const json &requests)
{
    const double expected = requests.at("sectors_erased").get<double>() * 45.0 +
                            requests.at("pages_programmed").get<double>() * 0.7;
    EXPECT_NEAR(requests.at("spi_nor_ms").get<double>(), expected, 1e-6);
}

TEST_F(ZlbenchTool, FlashMeasuresTheThreeUpdates)
{
    ToolRun run = bench({"flash", "--key", ZL_TEST_KEY, "--runs", "1", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(run.out);
    const json &cases = report.at("cases");
    ASSERT_EQ(cases.size(), 3u);

    for (const json &c : cases) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        EXPECT_EQ(c.at("check_result"), 0);
        EXPECT_EQ(c.at("block_count"), 2773);
        EXPECT_EQ(c.at("result"), 0);
        EXPECT_EQ(c.at("message"), "BIOS update successfully completed. ");
        const json &done = c.at("done"), &least = c.at("least");
        EXPECT_GE(done.at("erase_requests"), least.at("erase_requests"));
        EXPECT_GE(done.at("write_requests"), least.at("write_requests"));
        expectCostsAddUp(done);
        expectCostsAddUp(least);
        EXPECT_EQ(c.at("other_requests"), 2); // begin and end
        EXPECT_GT(c.at("bytes_compared"), 0);
        EXPECT_GT(c.at("library_cpu_ms"), 0.0);
        EXPECT_GT(c.at("memcmp_16mib_ms"), 0.0);
        EXPECT_NEAR(c.at("cpu_ratio").get<double>(),
                    c.at("library_cpu_ms").get<double>() / c.at("memcmp_16mib_ms").get<double>(), 1e-9);
        EXPECT_GT(c.at("cold_memcmp_16mib_ms"), 0.0);
        EXPECT_NEAR(c.at("cold_cpu_ratio").get<double>(),
                    c.at("library_cpu_ms").get<double>() / c.at("cold_memcmp_16mib_ms").get<double>(), 1e-9);
    }

    // The same firmware with the board's data carried over leaves the flash as it was; one block
    // changed needs that block only. The sequence writes the changed block and, as it always
    // writes the last block of a region it writes, FV_MAIN's last block on top of what the
    // identical image costs it.
    const json &same = byName(cases, "identical"), &one = byName(cases, "one-block"),
               &everywhere = byName(cases, "everywhere");
    EXPECT_EQ(same.at("least").at("erase_requests"), 0);
    EXPECT_EQ(same.at("least").at("write_requests"), 0);
    EXPECT_EQ(one.at("least").at("erase_requests"), 1);
    EXPECT_EQ(one.at("least").at("write_requests"), 1);
    EXPECT_EQ(one.at("done").at("erase_requests").get<int>(),
              same.at("done").at("erase_requests").get<int>() + 2);
    EXPECT_EQ(one.at("done").at("write_requests").get<int>(),
              same.at("done").at("write_requests").get<int>() + 2);
    // Different everywhere: every block of the regions the update writes, FV_MAIN alone 1504.
    EXPECT_GT(everywhere.at("least").at("erase_requests").get<int>(), 1504);
}

TEST_F(ZlbenchTool, MistakesAreReportedWithoutMeasuring)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *says;
    };
    const Case cases[] = {
        {{"flash", "--key", (folder_ / "missing.key").string()}, "missing.key: cannot be read"},
        {{"flash"}, "--key"},
        {{"flash", "--key", ZL_TEST_KEY, "--runs", "0"}, "--runs"},
        {{}, "subcommand"},
    };
    ToolRun run;
    for (const Case &c : cases) {
        run = bench(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.says;
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_EQ(run.out, "");
    }
    run = bench({"flash", "--key", folder_.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zlbench: " + folder_.string() + ": cannot be read: it is a directory\n");

    fs::path notAKey = folder_ / "not-a-key.sexp";
    writeFile(notAKey, "(not a key)");
    run = bench({"flash", "--key", notAKey.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("not a signing key"));
}

// A key the board does not trust gets every capsule refused: nothing was measured.
TEST_F(ZlbenchTool, CapsulesTheBoardRefusesAreAFailure)
{
    const fs::path key = folder_ / "other.key", pub = folder_ / "other.pub.json";
    ToolRun made = runTool(ZLCAPSULE_PROGRAM, {"keygen", key.string(), pub.string()}, folder_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ToolRun run = bench({"flash", "--key", key.string(), "--runs", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("refused the identical capsule: 0x80001002"));
}

} // namespace
