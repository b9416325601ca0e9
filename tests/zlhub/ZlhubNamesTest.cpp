// What zlhub shows beside the bare numbers and how it finds items by name: the settings values
// stand for, the fan header each fan item serves, the names of items without one, hex ids in JSON,
// names matched with case ignored, and a list that keeps to 120 columns.
#include "ZlhubFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using testing::HasSubstr;

class ZlhubNames : public ZlhubTest {
  protected:
    // For runs expected to fail: unlike succeed(), it checks neither the exit code nor the error
    // output and leaves both to the test.
    static ZlhubRun run(std::vector<std::string> arguments) { return hub(std::move(arguments)); }

    static std::vector<std::string> lines(const std::string &text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // The row of the item with this id.
    static std::string row(const std::vector<std::string> &rows, const std::string &id)
    {
        // rfind() with position 0 can match only at the start of the line. The space after the id
        // keeps an id mentioned later in another row, or one that is merely the start of a longer
        // word, from being taken.
        auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const std::string &line) { return line.rfind(id + " ", 0) == 0; });
        // EXPECT_NE lets the test go on, so the end iterator must not be dereferenced; the empty
        // string then fails the caller's check too.
        EXPECT_NE(found, rows.end()) << id;
        return found != rows.end() ? *found : "";
    }
};

TEST_F(ZlhubNames, ListKeepsTo120ColumnsUnlessWide)
{
    std::vector<std::string> rows = lines(succeed({"list"}).out);
    // Without a minimum number of rows the width check below would also pass on an empty list.
    ASSERT_GT(rows.size(), 100u);
    for (const std::string &line : rows)
        EXPECT_LE(line.size(), 120u) << line;
    // The value of 0x03060013 is an index into a range that starts at 32x, so 28 shows as 32 + 28
    // = 60x.
    const struct {
        const char *id;
        std::vector<const char *> parts;
    } expected[] = {
        {"0x030600A0", {"CPU overclocking"}}, // a header shows its group's name
        {"0x04070070", {"SYS Fan (Chassis Fan 1)", "0 (automatic)"}},
        {"0x04070068", {"AUX1 fan PWM-DC (Chassis Fan 2)", "1 (DC)"}},
        {"0x04070030", {"AUX3 Fan (AIO Pump)"}},
        {"0x06040059", {"Chassis Fan 2 (AUX1)", "300 rpm to 7300 rpm"}},
        {"0x03060013", {"32x to 85x", "28 (60x)"}},
        {"0x0B070066", {"4 (board default)"}},
        {"0x0B060082", {"0 W to 4095 W"}},
    };
    for (const auto &e : expected)
        for (const char *part : e.parts)
            EXPECT_THAT(row(rows, e.id), HasSubstr(part)) << e.id;

    std::vector<std::string> wide = lines(succeed({"list", "--wide"}).out);
    // The wide list may lengthen rows but neither drop nor add any.
    EXPECT_EQ(wide.size(), rows.size());
    // Shows that the narrow list really had something to shorten; otherwise both forms could be
    // the same.
    EXPECT_TRUE(
        std::any_of(wide.begin(), wide.end(), [](const std::string &line) { return line.size() > 120; }));
    // The last step is 40950 * 100 = 4095000, counted in milliwatts, hence 4095 W.
    EXPECT_THAT(row(wide, "0x0B060082"), HasSubstr("base 0xFF000000 step 100 count 40951 (0 W to 4095 W)"));
    EXPECT_THAT(row(wide, "0x04070068"), HasSubstr("AUX1 fan PWM-DC (Chassis Fan 2, fan 2)"));
    EXPECT_THAT(row(wide, "0x04070068"), HasSubstr("0x00000001 (1, DC)"));
}

TEST_F(ZlhubNames, GetShowsTheSettingAndJsonGivesItsLabelAndHexId)
{
    EXPECT_THAT(succeed({"get", "0x04070068"}).out, HasSubstr("0x00000001 (1, DC)"));
    json mode = succeedJson({"get", "AUX1 fan PWM-DC"});
    EXPECT_EQ(mode.at("idHex"), "0x04070068");
    EXPECT_EQ(mode.at("label"), "DC");
    json aspm = succeedJson({"get", "ASPM"});
    EXPECT_EQ(aspm.at("value"), 4);
    EXPECT_EQ(aspm.at("label"), "board default");
    // A value with no setting, and an item without settings, have a null label.
    EXPECT_TRUE(succeedJson({"get", "Item flag"}).at("label").is_null());

    json listed = succeedJson({"list"});
    for (const json &item : listed) {
        // Group headers bring no name of their own, and for them too the JSON must hold a string,
        // not null.
        EXPECT_TRUE(item.at("name").is_string()) << item.dump();
        // Room for "0x", eight digits and the closing null.
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08X", item.at("id").get<uint32_t>());
        EXPECT_EQ(item.at("idHex"), hex);
    }
    auto fan = std::find_if(listed.begin(), listed.end(),
                            [](const json &item) { return item.at("id") == 0x04070040; });
    ASSERT_NE(fan, listed.end());
    // Compared as parsed JSON, so the order of keys and the spacing do not matter, while the order
    // of the settings in the array below does.
    EXPECT_EQ(fan->at("fan"), json::parse(R"({"index": 4, "header": "Chassis Fan 4", "record": "AUX4"})"));
    EXPECT_EQ(fan->at("settings"),
              json::parse(R"([{"value": 0, "label": "automatic"}, {"value": 1, "label": "DC"},
        {"value": 2, "label": "PWM"}])"));
}

TEST_F(ZlhubNames, NamesAreFoundWithCaseIgnoredAndMistypedOnesGetTheNearest)
{
    EXPECT_EQ(succeedJson({"get", "item flag"}).at("id"), 0x00060001);
    json header = succeedJson({"describe", "cpu OVERCLOCKING"});
    EXPECT_EQ(header.at("id"), 0x030600A0);
    EXPECT_EQ(header.at("name"), "CPU overclocking");
    // The name shown is that of the group, and `nameGiven` being false lets a reader of the JSON
    // tell it from one the item brought itself.
    EXPECT_FALSE(header.at("nameGiven"));

    // "cpu fan" fits two items once case is ignored, so both ids are listed for the user to choose
    // from. The other two have letters swapped and match nothing, which brings the suggestion.
    const struct {
        const char *item;
        const char *message;
    } refused[] = {
        {"Itme flag", "(did you mean \"Item flag\"?)"},
        {"cpu fan", "matches 2 items: 0x04070010, 0x06040013"},
        {"PPT Valeu[W]", "(did you mean \"PPT Value[W]\"?)"},
    };
    for (const auto &r : refused) {
        ZlhubRun result = run({"get", r.item});
        EXPECT_EQ(result.exitCode, 1) << r.item;
        EXPECT_THAT(result.err, HasSubstr(r.message)) << r.item;
        // A refusal goes to the error output only, so a caller that reads the normal output gets
        // nothing to mistake for a value.
        EXPECT_EQ(result.out, "") << r.item;
    }
}

TEST_F(ZlhubNames, FanSourceListsNameTheirFans)
{
    // "+" joins two commands in one run, and `out` holds the text of both. The first entry is the
    // fan, 4, and the others are the ids of its sources; --value 4 then asks for that fan's list.
    ZlhubRun lists = succeed({"set", "VEXFAN Multi Source Switch", "--entries", "4,0x06030012,0x0406002C",
                              "+", "get", "VEXFAN Multi Source Switch", "--value", "4"});
    EXPECT_THAT(lists.out, HasSubstr("fan           4 (Chassis Fan 4)"));
    EXPECT_THAT(lists.out, HasSubstr("sources       0x06030012 (CPU), 0x0406002C (GPU Temperature)"));
    // Here the entries are pairs of fan and temperature: 5,60 is fan 5, the AIO Pump header, at
    // 60.
    json fed = succeedJson({"set", "SIO Fan Source", "--entries", "5,60"});
    EXPECT_EQ(fed.at("fedIn"), json::parse(R"([{"fan": 5, "header": "AIO Pump", "temperature": 60}])"));
    json got = succeedJson({"get", "VEXFAN Multi Source Switch", "--value", "1"});
    EXPECT_EQ(got.at("listFan"), json::parse(R"({"index": 1, "header": "Chassis Fan 1"})"));
    // A fan without sources gives an empty array, not null, so a reader can loop over it without a
    // special case.
    EXPECT_EQ(got.at("sources"), json::array());
}

} // namespace
