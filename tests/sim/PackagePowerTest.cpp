// The package power registers as the plug-in reads them through ZLIO: the units, the limits kept as
// written, the power info, and the energy counter that the board clock moves at the profile's power
// and that wraps at 32 bits.
#include <gtest/gtest.h>

#include <string>

#include "SimTestSupport.h"
#include "sim/core/Board.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/ProfileError.h"
#include "sim/devices/PackagePower.h"
#include "sim/standins/BoardInstance.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

using sim::Json;
using sim::PackagePower;

Json powerProfile(const Json &section = Json::object())
{
    Json profile = simtest::smallProfile();
    profile[PackagePower::kSection] = section;
    return profile;
}

PackagePower &power()
{
    return sim::board().component<PackagePower>(PackagePower::kComponentName);
}

uint64_t readMsr(uint32_t msr)
{
    uint64_t value = 0;
    EXPECT_EQ(ZLIO_ReadMSR(msr, &value), 1u) << std::hex << msr;
    return value;
}

TEST(PackagePower, RegistersCarryTheProfilesUnitsAndPowers)
{
    sim::boot(powerProfile());
    // The default processor: 1/8 W, 1/16384 J, time unit 10; 125 W, 32 W, 506 W.
    EXPECT_EQ(readMsr(0x606), 0x000A0E03u);
    EXPECT_EQ(readMsr(0x610), 0x004287E800DD83E8u);
    EXPECT_EQ(readMsr(0x614), 0x00000FD0010003E8u);

    sim::boot(powerProfile({{"powerUnit", 5},
                            {"energyUnit", 16},
                            {"timeUnit", 0},
                            {"thermalSpecPower", "0x7FFF"},
                            {"minimumPower", 1},
                            {"maximumPower", 0}}));
    EXPECT_EQ(readMsr(0x606), 0x00001005u);
    EXPECT_EQ(readMsr(0x614), 0x0000000000017FFFu);
}

TEST(PackagePower, LimitsAreKeptAsWrittenAndTheOtherRegistersAreReadOnly)
{
    sim::boot(powerProfile({{"limits", "0x0000000000000000"}}));
    uint64_t limits = 0xFFFFFFFFFFFFFFFF;
    ASSERT_NE(ZLIO_WriteMSR(0x610, &limits), 0u);
    EXPECT_EQ(readMsr(0x610), limits);
    EXPECT_EQ(power().limits(), limits);

    for (uint32_t msr : {0x606u, 0x611u, 0x614u}) {
        uint64_t before = readMsr(msr);
        uint64_t value = 0x1234;
        EXPECT_EQ(ZLIO_WriteMSR(msr, &value), 0u) << std::hex << msr;
        EXPECT_EQ(readMsr(msr), before) << std::hex << msr;
    }
}

TEST(PackagePower, EnergyCounterAdvancesWithVirtualTimeAndWrapsAt32Bits)
{
    sim::boot(powerProfile({{"powerMilliwatts", 65400}, {"energyStatus", 5000}}));
    // Nothing has run: the counter is where the profile put it.
    EXPECT_EQ(readMsr(0x611), 5000u);
    power().setEnergyStatus(5000);
    Sleep(1000);
    // 65.4 J in 1/16384 J: 1071513.6 units.
    EXPECT_EQ(readMsr(0x611), 5000u + 1071513u);
    Sleep(2000);
    EXPECT_EQ(readMsr(0x611), 5000u + 3214540u);

    // No time, no energy; a lower power runs slower from where the counter is.
    EXPECT_EQ(readMsr(0x611), 5000u + 3214540u);
    power().setPowerMilliwatts(1000);
    Sleep(1000);
    EXPECT_EQ(readMsr(0x611), 5000u + 3214540u + 16384u);

    // The counter is 32 bits wide and wraps; the upper half reads 0.
    power().setPowerMilliwatts(65400);
    power().setEnergyStatus(0xFFFFFFFF - 10);
    Sleep(1000);
    EXPECT_EQ(readMsr(0x611), 1071513u - 11u);

    // Long runs stay exact: 100 hours at 500 W with 1/2^31 J units.
    sim::boot(powerProfile({{"powerMilliwatts", 500000}, {"energyUnit", 31}}));
    power().setEnergyStatus(0);
    sim::board().clock().advance(uint64_t(360000) * 1000000);
    // 1.8e8 J = 180000000 * 2^31 units, a multiple of 2^32.
    EXPECT_EQ(readMsr(0x611), 0u);
}

TEST(PackagePower, ProfileValuesOutOfRangeAreRefusedWithTheirKey)
{
    struct Case {
        Json section;
        const char *key;
    } cases[] = {
        {{{"powerUnit", 16}}, "packagePower.powerUnit"},
        {{{"energyUnit", 32}}, "packagePower.energyUnit"},
        {{{"timeUnit", 16}}, "packagePower.timeUnit"},
        {{{"minimumPower", "0x8000"}}, "packagePower.minimumPower"},
        {{{"maximumPower", "0x8000"}}, "packagePower.maximumPower"},
        {{{"thermalSpecPower", "0x8000"}}, "packagePower.thermalSpecPower"},
        {{{"powerMilliwatts", 4000001}}, "packagePower.powerMilliwatts"},
        {{{"energyStatus", "0x100000000"}}, "packagePower.energyStatus"},
        {{{"limit", 0}}, "packagePower.limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section.dump());
        try {
            sim::BoardBuilder::build(powerProfile(c.section), "p", "");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ProfileError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string("key ") + c.key), std::string::npos) << e.what();
        }
    }
    // A plain value for one of the section's registers would be shadowed.
    Json seeded = powerProfile();
    seeded["msrs"]["0x611"] = 0;
    try {
        sim::BoardBuilder::build(seeded, "p", "");
        ADD_FAILURE() << "accepted";
    } catch (const sim::ProfileError &e) {
        EXPECT_NE(std::string(e.what()).find("key msrs.0x611"), std::string::npos) << e.what();
    }

    // Without the section the processor has none of the registers.
    sim::boot(simtest::smallProfile());
    uint64_t value = 0;
    for (uint32_t msr : {0x606u, 0x610u, 0x611u, 0x614u})
        EXPECT_EQ(ZLIO_ReadMSR(msr, &value), 0u) << std::hex << msr;
}

TEST(PackagePower, SavedSectionKeepsTheLimitsAndTheProfilesCount)
{
    Json section = {{"powerUnit", 4},    {"energyUnit", 15},       {"timeUnit", 9},
                    {"limits", "0x1"},   {"thermalSpecPower", 7},  {"minimumPower", 8},
                    {"maximumPower", 9}, {"powerMilliwatts", 123}, {"energyStatus", "0x10"}};
    sim::boot(powerProfile(section));
    uint64_t limits = 0x00C2822000DD8110;
    ASSERT_NE(ZLIO_WriteMSR(0x610, &limits), 0u);
    Sleep(5000);
    Json saved = Json::object();
    power().save(saved);
    EXPECT_EQ(saved[PackagePower::kSection], (Json{{"powerUnit", 4},
                                                   {"energyUnit", 15},
                                                   {"timeUnit", 9},
                                                   {"limits", "0x00C2822000DD8110"},
                                                   {"thermalSpecPower", 7},
                                                   {"minimumPower", 8},
                                                   {"maximumPower", 9},
                                                   {"powerMilliwatts", 123},
                                                   {"energyStatus", "0x00000010"}}));

    // The saved section builds the same registers.
    sim::boot(powerProfile(saved[PackagePower::kSection]));
    EXPECT_EQ(readMsr(0x610), limits);
    EXPECT_EQ(readMsr(0x611), 0x10u);
}

} // namespace
