// The sensor history ring: wrapping, the figures of the whole ring as readings leave it, queries in
// steps with their faults and alarms, bad queries, and the CSV and Prometheus renderings.
#include "tools/zlhub/serve/SensorHistory.h"
#include "tools/zlhub/serve/HistoryReport.h"

#include "AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

using namespace zlhub;

namespace {

using testing::HasSubstr;
using testing::Not;

Channel cpu()
{
    // The degree sign is its two UTF-8 bytes, and the literal is split before "C" because a hex
    // escape takes every hex digit that follows: joined up, the C would be read as part of \xB0.
    // The last two fields are the lower and upper limits, so this channel has only an upper one,
    // 95.
    return {0x06030000,
            "CPU",
            "\xC2\xB0"
            "C",
            Units::Dimension::Temperature,
            std::nullopt,
            95.0};
}

Channel fan()
{
    // The mirror of cpu(): a lower limit of 600 and no upper one.
    return {0x06040000, "CPU Fan", "RPM", Units::Dimension::Speed, 600.0, std::nullopt};
}

Channel rail()
{
    return {0x06020000, "+12V", "V", Units::Dimension::Voltage, std::nullopt, std::nullopt};
}

Channel power()
{
    return {0x0B060082, "PPT Value[W]", "W", Units::Dimension::Power, std::nullopt, std::nullopt};
}

Sample sample(double time, std::vector<std::optional<float>> values, std::vector<uint8_t> flags = {})
{
    // Tests that pass no flags get a 0 for each value, so both vectors have one entry a channel.
    // This has to come before the return, where `values` is moved from and its size no longer
    // holds.
    flags.resize(values.size(), 0);
    return {time, std::move(values), std::move(flags)};
}

std::vector<double> times(const SensorHistory::Window &window)
{
    return window.times;
}

TEST(SensorHistory, KeepsTheLastRoundsOnceItWraps)
{
    // A duration of 5 s at one round a second makes room for 5 rounds. Twelve are appended, at
    // 1000 to 1011 with readings 30 to 41, so the first seven are overwritten and 1007 to 1011
    // stay, with 37 to 41.
    SensorHistory history({cpu()}, 1, 5);
    EXPECT_EQ(history.capacity(), 5u);
    for (int t = 0; t < 12; ++t)
        history.append(sample(1000 + t, {float(30 + t)}));
    EXPECT_EQ(history.size(), 5u);
    // No since asks for the whole ring, and a step equal to the interval gives each round a point
    // of its own, so the order of the rounds across the wrap shows directly.
    SensorHistory::Window window = history.window(std::nullopt, 1.0);
    EXPECT_EQ(times(window), (std::vector<double>{1007, 1008, 1009, 1010, 1011}));
    EXPECT_EQ(window.series[0].mean, (std::vector<std::optional<double>>{37, 38, 39, 40, 41}));
    EXPECT_EQ(window.from, 1007);
    EXPECT_EQ(window.to, 1011);
    EXPECT_EQ(history.latest()->values[0], 41.0f);
}

// The lowest, highest and mean of the ring after every append, against those of the rounds it
// holds: rings of less than a block, of a block and a part, and of whole blocks, with readings
// missing now and then.
TEST(SensorHistory, FiguresAreThoseOfTheRoundsStillInTheRing)
{
    for (std::size_t capacity : {std::size_t(7), SensorHistory::kBlock + 45, SensorHistory::kBlock * 3}) {
        SensorHistory history({fan()}, 1, double(capacity));
        // Seeded by the capacity, so a failure comes back the same on the next run.
        std::mt19937 random{unsigned(capacity)};
        std::vector<std::optional<int>> kept;
        // Four turns of the ring and three rounds more, so the run ends part way through a turn:
        // with a capacity of 7 that is 31 rounds.
        for (int t = 0; t < int(capacity) * 4 + 3; ++t) {
            // Large values early, so that a minimum or maximum that outlived its round shows.
            std::optional<int> rpm;
            // About one round in eleven has no reading. The rest are whole numbers up to 99,999 in
            // the first half turn and 500 to 2,499 after it, all small enough for a float to hold
            // exactly, so the lowest and highest can be compared for equality.
            if (random() % 11 != 0)
                rpm = t < int(capacity) / 2 ? int(random() % 100000) : int(500 + random() % 2000);
            history.append(sample(t, {rpm ? std::optional<float>(float(*rpm)) : std::nullopt}));
            kept.push_back(rpm);
            // `kept` is the plain model of the ring: it drops its oldest round just when the ring
            // must, missing readings included, since they take up a round too.
            if (kept.size() > capacity)
                kept.erase(kept.begin());
            std::optional<int> lowest, highest;
            long long sum = 0, count = 0;
            for (const std::optional<int> &value : kept) {
                if (!value)
                    continue;
                lowest = lowest ? std::min(*lowest, *value) : *value;
                highest = highest ? std::max(*highest, *value) : *value;
                sum += *value;
                count++;
            }
            SensorHistory::Figures figures = history.figures(0);
            ASSERT_EQ(figures.lowest, lowest ? std::optional<double>(*lowest) : std::nullopt)
                << "capacity " << capacity << " round " << t;
            ASSERT_EQ(figures.highest, highest ? std::optional<double>(*highest) : std::nullopt)
                << "capacity " << capacity << " round " << t;
            // With no reading left in the ring there is no mean to dereference; the lowest and
            // highest are expected to be empty then. The sum here is of whole numbers and exact,
            // so the tolerance is for the ring's own mean.
            if (count > 0) {
                ASSERT_NEAR(*figures.mean, double(sum) / double(count), 0.00051) << "capacity " << capacity;
            }
        }
    }
}

TEST(SensorHistory, StepsGiveMeanLowHighAndAnyFaultOrAlarm)
{
    constexpr double base = 1767520000; // Unix time, a multiple of 10 s
    SensorHistory history({cpu(), rail()}, 1, 100);
    for (int t = 0; t < 40; ++t) {
        std::optional<float> temperature = float(t);
        uint8_t flags = 0;
        if (t >= 20 && t < 30) { // a sensor fault for a whole step
            temperature = std::nullopt;
            flags = SampleFlag::kFault;
        }
        // Unlike the fault, the alarm comes with a reading, so round 35 still counts in its step's
        // mean.
        if (t == 35)
            flags = SampleFlag::kAlarm;
        history.append(sample(base + t, {temperature, 12.096f}, {flags, 0}));
    }
    // The last 25 s: from +14, in steps aligned to multiples of 10 s.
    SensorHistory::Window window = history.window(25, 10);
    // The since counts back from the last round: 39 - 25 = 14, rounded down to the step's start at
    // 10. So `from` can lie before the first round counted, while `to` is the last round's own
    // time and not the end of its step.
    EXPECT_EQ(window.from, base + 10);
    EXPECT_EQ(window.to, base + 39);
    EXPECT_EQ(times(window), (std::vector<double>{base + 10, base + 20, base + 30}));
    const SensorHistory::Series &t = window.series[0];
    // The first step averages only the six rounds asked for, (14 + ... + 19) / 6 = 16.5; had
    // rounds 10 to 13 been let in, it would be 14.5.
    EXPECT_EQ(t.mean, (std::vector<std::optional<double>>{16.5, std::nullopt, 34.5})); // 14..19, none, 30..39
    EXPECT_EQ(t.low, (std::vector<std::optional<double>>{14, std::nullopt, 30}));
    EXPECT_EQ(t.high, (std::vector<std::optional<double>>{19, std::nullopt, 39}));
    EXPECT_EQ(t.faults, (std::vector<bool>{false, true, false}));
    // One alarm among the ten rounds of the last step is enough to mark it.
    EXPECT_EQ(t.alarms, (std::vector<bool>{false, false, true}));
    // The samples are floats, and 12.096f widened to a double is not the double 12.096. The
    // comparison is exact, so the mean has to come out rounded to decimal places.
    EXPECT_EQ(window.series[1].mean, (std::vector<std::optional<double>>{12.096, 12.096, 12.096}));

    // A since above 10^9 is a Unix time; one before the ring gives the whole ring.
    SensorHistory::Window unix = history.window(base + 33, 10);
    EXPECT_EQ(times(unix), (std::vector<double>{base + 30}));
    EXPECT_EQ(unix.series[0].mean, (std::vector<std::optional<double>>{36})); // 33..39
    EXPECT_EQ(history.window(base - 500, 1).times.size(), 40u);
    // A since later than the last round gives an empty window, not a refusal.
    EXPECT_EQ(history.window(base + 60, 1).times.size(), 0u);
}

TEST(SensorHistory, DefaultStepGivesAtMostAThousandPoints)
{
    SensorHistory history({cpu()}, 1, 86400);
    for (int t = 0; t < 86400; ++t)
        history.append(sample(t, {40.0f}));
    SensorHistory::Window window = history.window(std::nullopt, std::nullopt);
    EXPECT_LE(window.times.size(), SensorHistory::kDefaultPoints);
    // The lower bound catches a default step that is coarser than it needs to be.
    EXPECT_GT(window.times.size(), SensorHistory::kDefaultPoints / 2);
    // The rounds span 0 to 86,399 s. Steps of 86 s would give 1,005 points, over the limit; 87 s
    // is the first whole step that fits, with 994.
    EXPECT_EQ(window.step, 87);
    // The last 600 s are 601 rounds, which fit as they are, so the step is the interval itself.
    EXPECT_EQ(history.window(600, std::nullopt).step, 1);
}

TEST(SensorHistory, RefusesQueriesItCannotAnswer)
{
    // A round every 2 s for 400,000 s is 200,000 rounds, so the loop fills the ring exactly. The
    // interval of 2 is what the step refusals below are measured against.
    SensorHistory history({cpu()}, 2, 400000);
    for (int t = 0; t < 200000; ++t)
        history.append(sample(2.0 * t, {40.0f}));
    const struct {
        // Both are the query's raw text. An absent parameter is nullopt and takes the default,
        // whereas an empty one is a mistake and is refused.
        std::optional<std::string> since, step;
        const char *message;
    } cases[] = {
        {"abc", std::nullopt, "since \"abc\": expected a number"},
        {std::nullopt, "", "step \"\": expected a number"},
        {"10s", std::nullopt, "since \"10s\""},
        {"nan", std::nullopt, "since \"nan\""},
        {"inf", std::nullopt, "since \"inf\""},
        {"1e999", std::nullopt, "since \"1e999\""},
        {"0x10", std::nullopt, "since \"0x10\""},
        {"-5", std::nullopt, "since -5: expected a number of seconds before now"},
        {std::nullopt, "0", "step 0: expected a number of seconds of at least the interval, 2"},
        {std::nullopt, "1.5", "step 1.5:"},
        {std::nullopt, "-10", "step -10:"},
        {std::nullopt, "2", "points"}, // 200,000 rounds a point each
    };
    for (const auto &c : cases) {
        try {
            // Both calls are inside the try because a refusal may come from either: parseQuery
            // sees only the text, so a step below the interval or one giving too many points can
            // be refused only by the history.
            HistoryReport::Query query = HistoryReport::parseQuery(c.since, c.step);
            history.json(query.since, query.step);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no refusal for " << c.message;
        } catch (const BadHistoryQuery &refusal) {
            EXPECT_THAT(refusal.what(), HasSubstr(c.message));
        }
    }
    HistoryReport::Query fine = HistoryReport::parseQuery("600", "10.5");
    EXPECT_EQ(fine.since, 600);
    // A step need not be a whole number, nor a multiple of the interval, to be parsed.
    EXPECT_EQ(fine.step, 10.5);
}

TEST(SensorHistory, RefusesARingItCannotMake)
{
    const struct {
        // The last case is 259,200,000 rounds. At 8 bytes for the time and 5 for each of two
        // channels, that is over 4,400 MiB, well past the limit.
        double interval, duration;
        const char *message;
    } cases[] = {
        {0, 86400, "expected a positive number of seconds"},
        {-1, 86400, "expected a positive number of seconds"},
        {10, 5, "expected a duration of at least the interval"},
        {0.01, 86400.0 * 30, "at most 1024 MiB"},
    };
    for (const auto &c : cases)
        EXPECT_THROW(
            {
                try {
                    SensorHistory history({cpu(), fan()}, c.interval, c.duration);
                } catch (const std::invalid_argument &error) {
                    EXPECT_THAT(error.what(), HasSubstr(c.message));
                    // Thrown again so that EXPECT_THROW sees it; caught for good here, it would
                    // count as no exception at all.
                    throw;
                }
            },
            std::invalid_argument);
}

TEST(SensorHistory, AppendsWithoutAllocatingInAFixedMemory)
{
    SensorHistory history({cpu(), fan(), rail(), power()}, 1, 1000);
    const std::size_t bytes = history.bytes();
    EXPECT_GE(bytes, SensorHistory::bytesFor(4, 1, 1000));
    EXPECT_LT(bytes, SensorHistory::bytesFor(4, 1, 1000) + 1024); // the channels' names
    // A floor worked out by hand, apart from bytesFor: each round needs an 8-byte time and, for
    // each of the four channels, a 4-byte float and a byte of flags, 28 bytes in all.
    EXPECT_GE(bytes, 1000u * (8 + 4 * 5));
    // Made once, before the counter is read, and only its time changes in the loop. A sample built
    // for each round would allocate its own vectors and hide what append does.
    Sample round = sample(0, {40.0f, 900.0f, 12.0f, 35.5f});
    const std::size_t before = g_allocations;
    // 2,500 rounds into room for 1,000, so both filling and overwriting are measured.
    for (int t = 0; t < 2500; ++t) {
        round.time = t;
        history.append(round);
    }
    EXPECT_EQ(g_allocations - before, 0u);
    EXPECT_EQ(history.bytes(), bytes);
    // A sample must have one value for each channel; one value for four channels is refused.
    EXPECT_THROW(history.append(sample(1, {40.0f})), std::invalid_argument);
}

// A board whose monitor gives no reading still has its rounds' times.
TEST(SensorHistory, KeepsTheTimesOfABoardWithoutChannels)
{
    SensorHistory history({}, 1, 300);
    for (int t = 0; t < 400; ++t)
        history.append(sample(t, {}));
    EXPECT_EQ(history.window(10, 5).times, (std::vector<double>{385, 390, 395})); // from 389
    // Both ends count: 3 s back from 399 is 396, which gives four rows. Without channels the
    // header is "time" alone, with no trailing comma.
    EXPECT_EQ(HistoryReport::csv(history, history.window(3, 1)), "time\n396\n397\n398\n399\n");
}

TEST(HistoryReport, JsonIsColumnarWithTheWholeRingsFigures)
{
    SensorHistory history({cpu(), fan()}, 1, 3);
    // The fan's 0 is a reading with an alarm, not a missing one: it counts in the figures and
    // shows as a value.
    history.append(sample(100, {31.0f, 0.0f}, {0, SampleFlag::kAlarm}));
    history.append(sample(101, {std::nullopt, 900.0f}, {SampleFlag::kFault, 0}));
    history.append(sample(102, {48.5f, 1200.0f}));
    JsonStyle::Json json = history.json(std::nullopt, 1);
    EXPECT_EQ(json["interval"], 1);
    EXPECT_EQ(json["duration"], 3);
    EXPECT_EQ(json["from"], 100);
    EXPECT_EQ(json["to"], 102);
    EXPECT_EQ(json["times"], JsonStyle::Json::parse("[100, 101, 102]"));
    const JsonStyle::Json &t = json["sensors"][0];
    EXPECT_EQ(t["id"], "0x06030000");
    EXPECT_EQ(t["name"], "CPU");
    // "min" and "max" are the channel's limits, null where it has none; "lowest" and "highest"
    // below are what was read.
    EXPECT_EQ(t["min"], nullptr);
    EXPECT_EQ(t["max"], 95.0);
    EXPECT_EQ(t["lowest"], 31.0);
    EXPECT_EQ(t["highest"], 48.5);
    // The faulty round is left out of the count as well as the sum: (31 + 48.5) / 2 = 39.75.
    EXPECT_EQ(t["mean"], 39.75);
    EXPECT_EQ(t["values"], JsonStyle::Json::parse("[31.0, null, 48.5]"));
    EXPECT_EQ(t["faults"], JsonStyle::Json::parse("[false, true, false]"));
    EXPECT_EQ(json["sensors"][1]["alarms"], JsonStyle::Json::parse("[true, false, false]"));
    EXPECT_EQ(json["sensors"][1]["min"], 600.0);

    // Before the first round the document keeps its shape: each sensor is still listed, its
    // figures null, and the times are an empty array.
    SensorHistory empty({cpu()}, 1, 3);
    JsonStyle::Json none = empty.json(std::nullopt, std::nullopt);
    EXPECT_EQ(none["from"], nullptr);
    EXPECT_EQ(none["times"], JsonStyle::Json::array());
    EXPECT_EQ(none["sensors"][0]["lowest"], nullptr);
}

TEST(HistoryReport, CsvHasAColumnAChannelAndARowAStep)
{
    Channel odd = rail();
    // A comma and quotes in a name would break the row, so the header field is expected in quotes
    // with the inner ones doubled.
    odd.name = "VIN, \"aux\"";
    SensorHistory history({cpu(), odd}, 1, 10);
    history.append(sample(100, {31.0f, 12.5f}));
    history.append(sample(101, {32.0f, std::nullopt}, {0, SampleFlag::kFailed}));
    history.append(sample(102, {std::nullopt, 12.096f}, {SampleFlag::kFault, 0}));
    // Steps of 2 s put rounds 100 and 101 in one row and 102 in the next. The CPU's 31.5 is the
    // mean of 31 and 32, the rail's 12.5 comes from its one good reading, and the CPU's missing
    // reading at 102 leaves an empty field.
    EXPECT_EQ(history.csv(std::nullopt, 2), "time,CPU [\xC2\xB0"
                                            "C],\"VIN, \"\"aux\"\" [V]\"\n"
                                            "100,31.5,12.5\n"
                                            "102,,12.096\n");
}

// The package power's item is named with its unit: its column is not given the unit twice.
TEST(HistoryReport, CsvGivesAColumnItsUnitOnce)
{
    SensorHistory history({power()}, 1, 10);
    history.append(sample(100, {35.5f}));
    EXPECT_EQ(history.csv(std::nullopt, 1), "time,PPT Value[W]\n100,35.5\n");
}

TEST(HistoryReport, MetricsGiveTheLatestRoundInTheTextFormat)
{
    Channel quoted = fan();
    quoted.name = "Pump \"A\"";
    SensorHistory history({cpu(), quoted, rail(), power()}, 1, 10);
    // Before any round there is nothing to report, not even the families' headers.
    EXPECT_EQ(HistoryReport::metrics(history), "");
    // An older round with a good CPU reading. If metrics fell back on it when the latest reading
    // is missing, a celsius sample would appear, which is checked for below.
    history.append(sample(100, {20.0f, 2000.0f, 12.0f, 10.0f}));
    history.append(
        sample(101, {std::nullopt, 0.0f, 12.096f, 35.5f}, {SampleFlag::kFault, SampleFlag::kAlarm, 0, 0}));
    std::string text = HistoryReport::metrics(history);
    for (const char *line : {
             "# TYPE zlhub_sensor_rpm gauge\n",
             "zlhub_sensor_rpm{id=\"0x06040000\",name=\"Pump \\\"A\\\"\"} 0\n",
             "zlhub_sensor_volts{id=\"0x06020000\",name=\"+12V\"} 12.096\n",
             "zlhub_sensor_watts{id=\"0x0B060082\",name=\"PPT Value[W]\"} 35.5\n",
             "zlhub_sensor_fault{id=\"0x06030000\",name=\"CPU\"} 1\n",
             "zlhub_sensor_alarm{id=\"0x06040000\",name=\"Pump \\\"A\\\"\"} 1\n",
             "zlhub_sensor_alarm{id=\"0x06030000\",name=\"CPU\"} 0\n",
         })
        EXPECT_THAT(text, HasSubstr(line));
    // A faulty sensor has no reading to give.
    EXPECT_THAT(text, Not(HasSubstr("zlhub_sensor_celsius{")));
    // Each family's HELP and TYPE once, before its samples.
    EXPECT_EQ(text.find("# TYPE zlhub_sensor_fault gauge\n"),
              text.rfind("# TYPE zlhub_sensor_fault gauge\n"));
    // The brace makes the second search find a sample and not the HELP or TYPE line, which hold
    // the same name.
    EXPECT_LT(text.find("# TYPE zlhub_sensor_fault"), text.find("zlhub_sensor_fault{"));
}

} // namespace
