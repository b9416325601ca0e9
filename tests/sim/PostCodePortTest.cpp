// The progress-code ports 0x80 and 0xE0 as a flash tool writes them, and the log they keep in the
// board profile between runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FlashTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/PostCodePort.h"
#include "zlsim/control.h"

namespace {

using flashtest::Bytes;

const sim::PostCodePort &port(const char *name)
{
    return sim::board().component<sim::PostCodePort>(name);
}

TEST(PostCodes, BothPortsLogTheirCodesInOrderAndKeepThemInTheProfile)
{
    ScratchFolder folder{"zlsim-flash"};
    std::filesystem::path profile = folder / "board.json";
    flashtest::writeProfile(profile, flashtest::defaultProfile());
    char error[512];
    ASSERT_EQ(ZlsimBoot(profile.string().c_str(), error, sizeof error), 1) << error;

    // An erase request that failed, then a write: port 0xE0 gets the request codes, port 0x80 the
    // progress and failure codes.
    for (auto [p, code] : {std::pair{0x80, 0xF0}, {0xE0, 0x22}, {0x80, 0xCC}, {0xE0, 0x23}, {0x80, 0xFF}})
        SetPortVal(uint16_t(p), uint32_t(code), 1);
    EXPECT_EQ(port(sim::PostCodePort::kComponentName).codes(), (Bytes{0xF0, 0xCC, 0xFF}));
    EXPECT_EQ(port(sim::PostCodePort::kFlashRequestComponentName).codes(), (Bytes{0x22, 0x23}));
    uint32_t latched = 0;
    ASSERT_EQ(GetPortVal(0xE0, &latched, 1), 1u);
    EXPECT_EQ(latched, 0x23u) << "a read returns the last code";

    ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;
    sim::Json saved = sim::Json::parse(std::ifstream(profile));
    EXPECT_EQ(saved["postCodes"], (sim::Json{{"0x80", "F0 CC FF"}, {"0xE0", "22 23"}}));

    // The next run's codes follow the kept ones; only the last 4096 of a port are kept.
    ASSERT_EQ(ZlsimBoot(profile.string().c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(port(sim::PostCodePort::kComponentName).codes(), (Bytes{0xF0, 0xCC, 0xFF}));
    for (unsigned i = 0; i < sim::PostCodePort::kSavedCodes; i++)
        SetPortVal(0x80, i & 0x7F, 1);
    ASSERT_EQ(ZlsimSave(error, sizeof error), 1) << error;
    ASSERT_EQ(ZlsimBoot(profile.string().c_str(), error, sizeof error), 1) << error;
    const Bytes &kept = port(sim::PostCodePort::kComponentName).codes();
    ASSERT_EQ(kept.size(), sim::PostCodePort::kSavedCodes);
    EXPECT_EQ(kept.front(), 0x00) << "the three old codes fell out";
    EXPECT_EQ(kept.back(), 0x7F);
    EXPECT_EQ(port(sim::PostCodePort::kFlashRequestComponentName).codes(), (Bytes{0x22, 0x23}));
}

TEST(PostCodes, AMalformedLogIsRefused)
{
    for (const char *log : {"F0 1G", "F0 100", "F0,FE"}) {
        SCOPED_TRACE(log);
        sim::Json profile = flashtest::defaultProfile();
        profile["postCodes"]["0x80"] = log;
        try {
            sim::Board::fromProfile(profile);
            ADD_FAILURE() << "the profile was accepted";
        } catch (const sim::ProfileError &error) {
            EXPECT_THAT(error.what(), testing::HasSubstr("postCodes.0x80"));
        }
    }
}

} // namespace
