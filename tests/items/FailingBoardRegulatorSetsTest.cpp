// The regulator, DRAM PMIC, VRM option and package power items on the board where every access the
// plug-in makes fails (sim/profiles/all-failing.json: no SMBus controller, no ACPI tables, no BIOS
// mailbox; the MSRs still answer). A set that wrote nothing it was asked to write answers failure;
// the items whose set writes no hardware, or whose hardware still answers, say so as they did.
#include <gtest/gtest.h>

#include <string>

#include "RegisteredItems.h"
#include "framework/items.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

namespace failingregulators {
namespace {

TEST(FailingBoardRegulatorSets, ASetThatWroteNothingAnswersFailure)
{
    sim::bootFromFile(std::string(ZL_SIM_PROFILE_DIR) + "/all-failing.json");
    ZlhubClear();
    RunStartupChains();
    const std::vector<itemtest::RegisteredItem> items = itemtest::registeredItems();

    const struct {
        ItemId id;
        const char *name;
        uint32_t value; // in range
        int32_t status;
    } cases[] = {
        // The regulator at SMBus 0x20 and the modules' PMICs: no transfer goes through.
        {0x03020027, "Actual VRM Core Voltage", 127, STATUS_FAILURE},
        {0x030E0010, "SPD HUB VLDO (1.8V)", 1, STATUS_FAILURE},
        {0x030E0014, "SPD HUB VDDIO (1.0V)", 1, STATUS_FAILURE},
        {0x030E0016, "DRAM VDD Voltage", 60, STATUS_FAILURE},
        {0x030E0017, "DRAM VDDQ Voltage", 60, STATUS_FAILURE},
        {0x030E0018, "DRAM VPP Voltage", 60, STATUS_FAILURE},
        {0x030E0020, "DRAM VDD Switching Frequency", 1, STATUS_FAILURE},
        {0x030E0021, "DRAM VDDQ Switching Frequency", 1, STATUS_FAILURE},
        {0x030E0023, "DRAM VPP Switching Frequency", 1, STATUS_FAILURE},
        {0x030E0025, "DRAM Current Capability", 15, STATUS_FAILURE},
        // Without the global lock the regulator is not touched.
        {0x0E080020, "CPU Load-line Calibration", 1, STATUS_FAILURE},
        {0x0E080026, "CPU Power Phase Control", 1, STATUS_FAILURE},
        // Without configurable-TDP limits from the BIOS, limit 0 has nothing to write.
        {0x0B060081, "PPT Limit[W]", 0, STATUS_FAILURE},
        // The MSRs answer on this board: the limits are written.
        {0x0B060081, "PPT Limit[W]", 65, STATUS_SUCCESS},
        // The selection lives in the plug-in. ("PPT Ctrl" stores its switch through the BIOS
        // mailbox and answers as that store does; "PPT Value[W]" and "PPT PS Flag" are readings
        // whose set writes nothing.)
        {0x030E0019, "does pmic exist", 1, STATUS_SUCCESS},
        {0x030E001A, "pmic select", 1, STATUS_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        const itemtest::RegisteredItem *item = itemtest::findRegistered(items, c.id);
        ASSERT_NE(item, nullptr);
        for (uint32_t operation : {OPERATION_APPLY, OPERATION_STORE | OPERATION_APPLY}) {
            ItemStatus status{.value = c.value, .operation = operation};
            item->set(&status);
            EXPECT_EQ(status.status, c.status) << "operation " << operation;
        }
    }
}

} // namespace
} // namespace failingregulators
