// The DSDT a profile chooses: the standard compilation publishes KFLH and KNVB, the one without
// flash descriptors does not, and both are iasl's output of the same source with the rest intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/ProfileError.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/standins/BoardInstance.h"

namespace {

using sim::AcpiTables;
using sim::Json;

Json acpiProfile(const char *dsdt)
{
    Json profile = simtest::smallProfile();
    profile["acpi"] = {{"tables", "0x7FD80000"}};
    if (dsdt != nullptr)
        profile["acpi"]["dsdt"] = dsdt;
    return profile;
}

// The DSDT as the board's memory holds it, found through the FADT.
std::vector<uint8_t> dsdtInMemory()
{
    auto &tables = sim::board().component<AcpiTables>(AcpiTables::kComponentName);
    return tables.tableInMemory(tables.dsdt());
}

bool declares(const std::vector<uint8_t> &dsdt, const char *name)
{
    const uint8_t op[] = {0x08, uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]), 0x0C};
    return std::search(dsdt.begin(), dsdt.end(), std::begin(op), std::end(op)) != dsdt.end();
}

TEST(DsdtChoice, ProfileChoosesWhetherTheFlashDescriptorsArePublished)
{
    struct Case {
        const char *dsdt;
        bool descriptors;
    } cases[] = {{nullptr, true}, {"standard", true}, {"without-flash-descriptors", false}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.dsdt ? t.dsdt : "(default)");
        sim::boot(acpiProfile(t.dsdt));
        std::vector<uint8_t> dsdt = dsdtInMemory();
        ASSERT_GT(dsdt.size(), AcpiTables::kHeaderLength);
        EXPECT_EQ(std::memcmp(dsdt.data(), "DSDT", 4), 0);
        EXPECT_EQ(uint8_t(std::accumulate(dsdt.begin(), dsdt.end(), 0u)), 0) << "table checksum";
        EXPECT_TRUE(declares(dsdt, "RAMB"));
        const char s5[] = "_S5_"; // the sleep-state packages the rest of the source declares
        EXPECT_NE(std::search(dsdt.begin(), dsdt.end(), s5, s5 + 4), dsdt.end());
        EXPECT_EQ(declares(dsdt, "KFLH"), t.descriptors);
        EXPECT_EQ(declares(dsdt, "KNVB"), t.descriptors);
    }
}

TEST(DsdtChoice, UnknownChoiceIsAProfileError)
{
    EXPECT_THROW(sim::Board::fromProfile(acpiProfile("no-kflh")), sim::ProfileError);
}

} // namespace
