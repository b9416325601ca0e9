// GET /api/fans's document from the items of a small board registered through the host's Register
// (a fan control, a PWM-DC item, fan speeds, a temperature and the multi-source switch), and the
// curves read from the simulated board's model.
#include "tools/zlhub/serve/FanReport.h"

#include "tools/zlhub/EntryLists.h"
#include "zl/zlhub.h"
#include "zlsim/hub_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace zlhub;
using zlhub::serve::FanCurve;
using zlhub::serve::FanCurves;
using Json = JsonStyle::Json;

namespace {

// What each item answers to a get: its value, and for the multi-source switch each fan's sources.
std::map<ItemId, uint32_t> values;
std::map<uint32_t, std::vector<uint32_t>> sourcesOfFan;

template <ItemId Id, uint32_t Base = 0> void CDECL describe(ItemDescriptor *out)
{
    *out = ItemDescriptor{};
    out->id = Id;
    out->base = Base;
    out->count = 2;
    out->step = 1;
}

template <ItemId Id> ItemStatus *CDECL get(ItemStatus *status)
{
    status->status = 1;
    if (Id == 0x040D002B) {
        // The switch's get takes the fan index in the value and answers that fan's list.
        if (status->data != nullptr) {
            std::vector<uint8_t> area = EntryLists::encode(sourcesOfFan[status->value]);
            std::memcpy(status->data, area.data(), std::min<size_t>(area.size(), status->dataSize));
        }
        return status;
    }
    status->value = values[Id];
    return status;
}

ItemStatus *CDECL refuse(ItemStatus *status)
{
    status->status = 0;
    return status;
}

class FanReport : public testing::Test {
  protected:
    void SetUp() override
    {
        ZlhubClear();
        values = {{0x04070010, 1},    {0x04060018, 0},   {0x04070070, 0},
                  {0x04070078, 2},    {0x06030012, 450}, {0x06030020, 330},
                  {0x06040013, 1240}, {0x06040051, 950}, {0x0604005D, 0}};
        sourcesOfFan = {{0, {0x06030020, 0x06030012}}};
        Register(&describe<0x04070010>, get<0x04070010>, refuse);      // CPU Fan control
        Register(&describe<0x04060018>, get<0x04060018>, refuse);      // CPU fan PWM-DC
        Register(&describe<0x04070070>, get<0x04070070>, refuse);      // SYS Fan control
        Register(&describe<0x04070078>, get<0x04070078>, refuse);      // SYS fan PWM-DC
        Register(&describe<0x040D002B>, get<0x040D002B>, refuse);      // VEXFAN Multi Source Switch
        Register(&describe<0x06030012>, get<0x06030012>, refuse);      // CPU temperature
        Register(&describe<0x06030020>, get<0x06030020>, refuse);      // Motherboard temperature
        Register(&describe<0x06040013, 600>, get<0x06040013>, refuse); // CPU Fan speed, low limit 600
        Register(&describe<0x06040051, 300>, get<0x06040051>, refuse); // Chassis Fan 1 speed
        Register(&describe<0x0604005D, 300>, get<0x0604005D>, refuse); // Chassis Fan 3 speed
    }
    void TearDown() override { ZlhubClear(); }
};

TEST_F(FanReport, EachHeaderWithItsSettingsSpeedSourcesAndCurve)
{
    FanCurves curves{};
    curves[0] = FanCurve{30, 600, 80, 2200};
    curves[1] = FanCurve{30, 500, 70, 1400};
    Json report = serve::fanReport(PluginCatalogue::collect(), &curves);
    ASSERT_EQ(report.size(), 6u);

    const Json &cpu = report[0];
    EXPECT_EQ(cpu["header"], "CPU Fan");
    EXPECT_EQ(cpu["record"], "CPU");
    EXPECT_EQ(cpu["control"]["label"], "DC");
    EXPECT_EQ(cpu["mode"]["label"], "DC"); // the CPU fan's PWM-DC counts one less
    EXPECT_EQ(cpu["speed"]["reading"], 1240.0);
    EXPECT_EQ(cpu["speed"]["alarm"], false);
    ASSERT_EQ(cpu["source"]["sources"].size(), 2u);
    EXPECT_EQ(cpu["source"]["sources"][0]["name"], "Motherboard");
    EXPECT_EQ(cpu["source"]["sources"][1]["reading"], 45.0);
    EXPECT_EQ(cpu["curve"], Json::parse(R"([{"celsius":30,"rpm":600},{"celsius":80,"rpm":2200}])"));
    // The controller follows the hottest of its sources.
    EXPECT_EQ(cpu["point"], Json::parse(R"({"celsius":45.0,"rpm":1240.0,"from":"sources"})"));

    const Json &sys = report[1];
    EXPECT_EQ(sys["control"]["label"], "automatic");
    EXPECT_EQ(sys["mode"]["label"], "PWM");
    EXPECT_TRUE(sys["source"]["sources"].empty());
    // No source the host chose: the point sits where the curve gives the present speed.
    EXPECT_EQ(sys["point"], Json::parse(R"({"celsius":50.0,"rpm":950.0,"from":"speed"})"));

    const Json &stopped = report[3];
    EXPECT_EQ(stopped["speed"]["reading"], 0.0);
    EXPECT_EQ(stopped["speed"]["alarm"], true);
    EXPECT_EQ(stopped["speed"]["min"], 300.0);
    EXPECT_TRUE(stopped["curve"].is_null());
    EXPECT_TRUE(stopped["point"].is_null());
    EXPECT_TRUE(stopped["control"].is_null()); // the board registered no control item for it
}

TEST_F(FanReport, WithoutTheBoardsCurvesEveryCurveIsNull)
{
    Json report = serve::fanReport(PluginCatalogue::collect(), nullptr);
    for (const Json &header : report) {
        EXPECT_TRUE(header["curve"].is_null()) << header["header"];
        EXPECT_TRUE(header["point"].is_null()) << header["header"];
    }
    EXPECT_EQ(report[0]["speed"]["reading"], 1240.0);
}

TEST(BoardFanCurves, TheBuiltInBoardsCurvesByFanIndex)
{
    FanCurves curves = serve::boardFanCurves(std::nullopt);
    struct Case {
        size_t index;
        std::optional<FanCurve> curve;
    };
    const Case cases[] = {
        {0, FanCurve{30, 600, 80, 2200}},
        {1, FanCurve{30, 500, 70, 1400}},
        {2, FanCurve{30, 500, 70, 1400}},
        {3, std::nullopt},
        {4, std::nullopt},
        {5, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(curves[c.index].has_value(), c.curve.has_value());
        if (c.curve) {
            EXPECT_EQ(curves[c.index]->fromCelsius, c.curve->fromCelsius);
            EXPECT_EQ(curves[c.index]->fromRpm, c.curve->fromRpm);
            EXPECT_EQ(curves[c.index]->toCelsius, c.curve->toCelsius);
            EXPECT_EQ(curves[c.index]->toRpm, c.curve->toRpm);
        }
    }
}

} // namespace
