// The status texts, SetMessage, and the caller classes of the flash library.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "flash/messages.h"
#include "flash/records.h"

namespace {

TEST(StatusTexts, AreTheTextsTheToolsShow)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {MESSAGE_UPDATE_DONE, "BIOS update successfully completed. "},
        {MESSAGE_VALIDATION_DONE, "Image validation sucessfully completed. "},
        {MESSAGE_READ_DONE, "Image read successfully completed."},
        {MESSAGE_INTEGRITY_FAILED, "Image integrity check failed."},
        {MESSAGE_OUTDATED, "Image outdated. "},
        {MESSAGE_DRIVER_ERROR, "Driver shell error."},
        {MESSAGE_BIOS_SIZE, "Incorrect bios size in DMI."},
        {MESSAGE_NOT_CAPSULE, "The file format is not correct. Ensure that the filename extension is .CAP."},
        {MESSAGE_LOAD_FAILED, "Failed to securely load BIOS."},
        {MESSAGE_VERIFY_FAILED, "Security verification failed."},
        {MESSAGE_BACKUP_REFUSED, "BIOS backup is not supported due to security policy."},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.text, c.expected);
        SetMessage(c.text);
        EXPECT_STREQ(ZLFX_message, c.expected);
    }
}

// The text and its NUL go over the start of the buffer; what an earlier,
// longer text left behind the NUL stays.
TEST(SetMessage, OverwritesOnlyTheStartOfTheBuffer)
{
    SetMessage(MESSAGE_NOT_CAPSULE);
    SetMessage(MESSAGE_DRIVER_ERROR);
    const size_t n = std::strlen(MESSAGE_DRIVER_ERROR);
    EXPECT_STREQ(ZLFX_message, "Driver shell error.");
    EXPECT_STREQ(ZLFX_message + n + 1, MESSAGE_NOT_CAPSULE + n + 1);
}

TEST(SetMessage, CutsATextLongerThanTheBuffer)
{
    std::string longText(300, 'x');
    SetMessage(longText.c_str());
    EXPECT_EQ(std::strlen(ZLFX_message), ZLFX_MESSAGE_SIZE - 1);
    EXPECT_EQ(ZLFX_message[ZLFX_MESSAGE_SIZE - 1], '\0');
}

TEST(CallerClasses, FollowTheFamilyByteAndTheBuiltInIdentifiers)
{
    const struct {
        uint32_t caller;
        uint32_t flags;
        bool direct;
        bool acceptedForValidation;
        CallerPlan plan;
    } cases[] = {
        // The direct family, whatever the upper half holds.
        {0x2E00, 0, true, true, {true, 2, 2, true}},
        {0x2EFF, 0, true, true, {true, 2, 2, true}},
        {0xABCD2E01, 0, true, true, {true, 2, 2, true}},
        // In the family but a capsule caller.
        {0x2E7F, 0, false, true, {false, 0, 2, false}},
        {0x00012E7F, 0, false, true, {false, 0, 2, false}},
        // The accept list: validated without a BIOS verify; one of them updates with kind 4.
        {0x4A01, 0, false, true, {false, 0, 4, false}},
        {0x1101, 0, false, true, {false, 0, 2, false}},
        {0x1102, 0, false, true, {false, 0, 2, false}},
        {0x7C10, 0, false, true, {false, 0, 2, false}},
        // Anyone else, the tool's default identifier included.
        {0xFFFFFFFF, 0, false, false, {false, 0, 2, false}},
        {0x00000000, 0, false, false, {false, 0, 2, false}},
        {0x2D00, 0, false, false, {false, 0, 2, false}},
        {0x4A02, 0, false, false, {false, 0, 2, false}},
        // FLAG_DIRECT_FLASH: every caller writes the flash, verified with kind 4 in both runs.
        {0xFFFFFFFF, FLAG_DIRECT_FLASH, true, false, {true, 4, 4, true}},
        {0x2E7F, FLAG_DIRECT_FLASH, true, true, {true, 4, 4, true}},
        {0x2E00, FLAG_DIRECT_FLASH, true, true, {true, 4, 4, true}},
        {0x4A01, FLAG_DIRECT_FLASH | FLAG_VALIDATE_ONLY, true, true, {true, 4, 4, true}},
        // Other flag bits change nothing.
        {0x2E00, 0x7FFFFFEF, true, true, {true, 2, 2, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "caller 0x" << c.caller << " flags 0x" << c.flags);
        EXPECT_EQ(IsDirectCaller(c.caller, c.flags), c.direct);
        EXPECT_EQ(IsAcceptedForValidation(c.caller), c.acceptedForValidation);
        CallerPlan plan = PlanForCaller(c.caller, c.flags);
        EXPECT_EQ(plan.validationVerifies, c.plan.validationVerifies);
        if (c.plan.validationVerifies) {
            EXPECT_EQ(plan.validationVerifyKind, c.plan.validationVerifyKind);
        }
        EXPECT_EQ(plan.updateVerifyKind, c.plan.updateVerifyKind);
        EXPECT_EQ(plan.updateWritesFlash, c.plan.updateWritesFlash);
    }
}

} // namespace
