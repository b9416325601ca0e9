#include "items/setup/boot_chain.h"

#include "platform/mailbox.h"

C_ITEM *g_bootSlots[BOOT_SLOT_COUNT];

// In memory layout: the first three groups little-endian.
const VariableGuid EFI_GLOBAL_VARIABLE_GUID = {
    {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const char16_t OS_INDICATIONS_VARIABLE_NAME[] = u"OsIndications";

void C_ENTER_SETUP_ITEM::SetItem(ItemStatus *status)
{
    // Only the low byte is rewritten: the other indications stay as they are.
    uint32_t indications = GetVariableField(OS_INDICATIONS_VARIABLE_NAME, EFI_GLOBAL_VARIABLE_GUID, 0, 1);
    indications = (indications & 0xFF) | OS_INDICATIONS_BOOT_TO_SETUP;
    // A request that never reached the BIOS asks for nothing at the next boot.
    const bool stored =
        SetVariableField(OS_INDICATIONS_VARIABLE_NAME, EFI_GLOBAL_VARIABLE_GUID, 0, 1, indications);
    status->status = stored ? STATUS_SUCCESS : STATUS_FAILURE;
}

void C_BOOT_OPTION_ITEM::SetItem(ItemStatus *status)
{
    // Only a value to be stored is judged: a request without the store bit
    // writes nothing and answers as every stored setting does.
    if ((status->operation & OPERATION_STORE) && !IndexInRange(m_descriptor.count, status->value)) {
        status->status = STATUS_FAILURE;
        return;
    }
    C_SETUP_ITEM::SetItem(status);
}

namespace {

// The position is the stored value, so "Auto" is 1. The count in the link must match the number of
// labels, as SetItem checks the count alone.
constexpr const char *kFastBootLabels[] = {"Disabled", "Auto"};
constexpr const char *kBootModeAfterG3Labels[] = {"Normal Boot", "Fast Boot"};

constexpr uint32_t SETUP_FAST_BOOT_OFFSET = 2;
constexpr uint32_t SETUP_BOOT_MODE_AFTER_G3_OFFSET = 0xD18;

constexpr ChainLink kLinks[] = {
    ItemLink<g_bootSlots, BOOT_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x10, 0x0)),
    ItemLink<g_bootSlots, BOOT_SLOT_ENTER_SETUP, C_ENTER_SETUP_ITEM>(
        ItemDescriptor{.id = 0x10070002, .name = "Enter Bios Setting", .step = 1, .count = 2}),
    ItemLink<g_bootSlots, BOOT_SLOT_FAST_BOOT, C_BOOT_OPTION_ITEM, 1, SETUP_FAST_BOOT_OFFSET>(
        ItemDescriptor{.id = 0x10080003, .name = "Fast Boot", .count = 2, .optionLabels = kFastBootLabels}),
    ItemLink<g_bootSlots, BOOT_SLOT_BOOT_MODE_AFTER_G3, C_BOOT_OPTION_ITEM, 1,
             SETUP_BOOT_MODE_AFTER_G3_OFFSET>(ItemDescriptor{
        .id = 0x10080004, .name = "Boot mode afer G3", .count = 2, .optionLabels = kBootModeAfterG3Labels}),
};

} // namespace

constinit const Chain kBootChain = MakeChain(kLinks);
