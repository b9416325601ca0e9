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
    const double expected = requests.at("sectorsErased").get<double>() * 45.0 +
                            requests.at("pagesProgrammed").get<double>() * 0.7;
    EXPECT_NEAR(requests.at("spiNorMs").get<double>(), expected, 1e-6);
}

#ifdef ZLBENCH_SAMPLING
// A round's ISA-bus mutex holds are the Super I/O's port reads of the readings from its monitor's
// window, at least one each and two a fan, priced at the LPC port's microsecond.
TEST_F(ZlbenchTool, SamplingPricesTheRoundsMutexHolds)
{
    ToolRun run = bench({"sampling", "--json", "--interval", "0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report.at("channels"), 17);
    const json &calls = report.at("calls");
    const double underMutex = report.at("callsUnderMutex").get<double>();
    EXPECT_GE(report.at("mutexTakes"), 16); // 4 temperatures, 7 fans and 5 voltages from the window
    EXPECT_GE(underMutex, 4 + 7 * 2 + 5);
    EXPECT_LE(underMutex, calls.at("portReads").get<double>() + calls.at("portWrites").get<double>());
    EXPECT_GE(calls.at("msr"), 1); // the package's energy counter
    EXPECT_DOUBLE_EQ(report.at("mutexHeldMicroseconds").get<double>(), underMutex * 1.0);
    EXPECT_DOUBLE_EQ(report.at("mutexHeldPercent").get<double>(), underMutex / 0.5e6 * 100);
    EXPECT_LT(report.at("mutexHeldPercent").get<double>(), 1.0);

    ToolRun text = bench({"sampling"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr(" µs per round = "));
    EXPECT_THAT(text.out, HasSubstr("% of a 1 s interval"));
}
#endif

TEST_F(ZlbenchTool, FlashMeasuresTheThreeUpdates)
{
    ToolRun run = bench({"flash", "--key", ZL_TEST_KEY, "--runs", "1", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(run.out);
    const json &cases = report.at("cases");
    ASSERT_EQ(cases.size(), 3u);

    for (const json &c : cases) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        EXPECT_EQ(c.at("checkResult"), 0);
        EXPECT_EQ(c.at("blockCount"), 2773);
        EXPECT_EQ(c.at("result"), 0);
        EXPECT_EQ(c.at("message"), "BIOS update successfully completed. ");
        const json &done = c.at("done"), &least = c.at("least");
        EXPECT_GE(done.at("eraseRequests"), least.at("eraseRequests"));
        EXPECT_GE(done.at("writeRequests"), least.at("writeRequests"));
        expectCostsAddUp(done);
        expectCostsAddUp(least);
        EXPECT_EQ(c.at("otherRequests"), 2); // begin and end
        EXPECT_GT(c.at("bytesCompared"), 0);
        EXPECT_GT(c.at("libraryCpuMs"), 0.0);
        EXPECT_GT(c.at("memcmp16mibMs"), 0.0);
        EXPECT_NEAR(c.at("cpuRatio").get<double>(),
                    c.at("libraryCpuMs").get<double>() / c.at("memcmp16mibMs").get<double>(), 1e-9);
        EXPECT_GT(c.at("coldMemcmp16mibMs"), 0.0);
        EXPECT_NEAR(c.at("coldCpuRatio").get<double>(),
                    c.at("libraryCpuMs").get<double>() / c.at("coldMemcmp16mibMs").get<double>(), 1e-9);
    }

    // The same firmware with the board's data carried over leaves the flash as it was; one block
    // changed needs that block only. The sequence writes the changed block and, as it always
    // writes the last block of a region it writes, FV_MAIN's last block on top of what the
    // identical image costs it.
    const json &same = byName(cases, "identical"), &one = byName(cases, "one-block"),
               &everywhere = byName(cases, "everywhere");
    EXPECT_EQ(same.at("least").at("eraseRequests"), 0);
    EXPECT_EQ(same.at("least").at("writeRequests"), 0);
    EXPECT_EQ(one.at("least").at("eraseRequests"), 1);
    EXPECT_EQ(one.at("least").at("writeRequests"), 1);
    EXPECT_EQ(one.at("done").at("eraseRequests").get<int>(),
              same.at("done").at("eraseRequests").get<int>() + 2);
    EXPECT_EQ(one.at("done").at("writeRequests").get<int>(),
              same.at("done").at("writeRequests").get<int>() + 2);
    // Different everywhere: every block of the regions the update writes, FV_MAIN alone 1504.
    EXPECT_GT(everywhere.at("least").at("eraseRequests").get<int>(), 1504);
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

// A key the board does not trust gets every capsule refused: nothing was measured, and the exit code
// is the one of a library's refusal.
TEST_F(ZlbenchTool, CapsulesTheBoardRefusesAreAFailure)
{
    const fs::path key = folder_ / "other.key", pub = folder_ / "other.pub.json";
    ToolRun made = runTool(ZLCAPSULE_PROGRAM, {"keygen", key.string(), pub.string()}, folder_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ToolRun run = bench({"flash", "--key", key.string(), "--runs", "1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("refused the identical capsule: 0x80001002"));
}

} // namespace
