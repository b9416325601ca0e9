// The board's logs stay bounded however long a host runs: the access log and the debug output keep
// their most recent entries, and a reader that needs every entry since the last clear is told when
// some were lost.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/BoundedLog.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"
#include "zlsim/control.h"

namespace {

TEST(BoundedLog, KeepsTheLatestEntriesInOrderAndTellsWhatItLost)
{
    sim::BoundedLog<int> log(4);
    for (int i = 0; i < 3; i++)
        log.add(i);
    EXPECT_EQ(std::vector<int>(log.whole("the log")), (std::vector<int>{0, 1, 2}));

    for (int i = 3; i < 10; i++)
        log.add(i);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(log.dropped(), 6u);
    EXPECT_EQ(std::vector<int>(log.begin(), log.end()), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(log.front(), 6);
    EXPECT_EQ(log.back(), 9);
    EXPECT_EQ(log.at(1), 7);
    EXPECT_THROW(log.at(4), std::out_of_range);
    EXPECT_THROW(log.whole("the log"), std::logic_error);

    // A clear starts a whole log again.
    log.clear();
    EXPECT_TRUE(log.empty());
    log.add(42);
    EXPECT_EQ(std::vector<int>(log.whole("the log")), std::vector<int>{42});
}

class BoardLogs : public testing::Test {
  protected:
    void SetUp() override { sim::boot(simtest::smallProfile()); }
};

TEST_F(BoardLogs, AccessLogStaysBoundedAndRefusesAPartForTheWhole)
{
    sim::AccessLog &log = sim::board().accessLog();
    log.clear();
    const size_t extra = 1000;
    uint32_t value;
    for (size_t i = 0; i < sim::AccessLog::kCapacity + extra; i++)
        GetPortVal(0x80, &value, 1);
    EXPECT_EQ(log.size(), sim::AccessLog::kCapacity);
    EXPECT_EQ(log.dropped(), extra);
    EXPECT_THROW(log.records(), std::logic_error);
    EXPECT_THROW(log.ofKind(sim::AccessKind::PortRead), std::logic_error);

    // After a clear the log reads whole again, in order.
    log.clear();
    for (uint32_t v : {1u, 2u, 3u})
        SetPortVal(0x80, v, 1);
    const std::vector<sim::AccessRecord> writes = log.ofKind(sim::AccessKind::PortWrite);
    ASSERT_EQ(writes.size(), 3u);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(writes[i].value, i + 1);
    EXPECT_EQ(log.records().size(), 3u);
}

TEST_F(BoardLogs, DebugOutputKeepsTheLatestTexts)
{
    sim::board().trace().clear();
    const size_t extra = 5;
    for (size_t i = 0; i < sim::TraceLog::kCapacity + extra; i++)
        OutputDebugStringA(("text " + std::to_string(i)).c_str());
    ASSERT_EQ(ZlsimTraceCount(), sim::TraceLog::kCapacity);
    EXPECT_EQ(sim::board().trace().dropped(), extra);
    EXPECT_STREQ(ZlsimTraceAt(0), ("text " + std::to_string(extra)).c_str());
    EXPECT_STREQ(ZlsimTraceAt(sim::TraceLog::kCapacity - 1),
                 ("text " + std::to_string(sim::TraceLog::kCapacity + extra - 1)).c_str());
    EXPECT_EQ(ZlsimTraceAt(sim::TraceLog::kCapacity), nullptr);
}

} // namespace
