// The start-up chain of group 0x10, boot options: the request to stop in the
// BIOS setup program at the next boot and two boot options of "Setup".
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

// Slots of the objects this chain builds, in link order.
enum BootSlot : uint32_t {
    BOOT_SLOT_HEADER,
    BOOT_SLOT_ENTER_SETUP,
    BOOT_SLOT_FAST_BOOT,
    BOOT_SLOT_BOOT_MODE_AFTER_G3,
    BOOT_SLOT_COUNT
};

extern C_ITEM *g_bootSlots[BOOT_SLOT_COUNT];
extern const Chain kBootChain;

extern const VariableGuid EFI_GLOBAL_VARIABLE_GUID; // 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
extern const char16_t OS_INDICATIONS_VARIABLE_NAME[];
constexpr uint32_t OS_INDICATIONS_BOOT_TO_SETUP = 1u << 0;

// Sets bit 0 of OsIndications, so that the firmware stops in its setup
// program at the next boot; a set whose request could not reach the BIOS
// mailbox answers failure. Nothing is reported on a get.
class ITEM_PACKED C_ENTER_SETUP_ITEM : public C_ITEM {
  public:
    explicit C_ENTER_SETUP_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    void SetItem(ItemStatus *status) override;
};

// A one-byte "Setup" option whose values are the indices of its labels: a
// value past the last label asked to be stored is refused (status 0) and
// nothing is written.
class ITEM_PACKED C_BOOT_OPTION_ITEM : public C_SETUP_ITEM {
  public:
    C_BOOT_OPTION_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_SETUP_ITEM(descriptor, size, offset)
    {
    }
    void SetItem(ItemStatus *status) override;
};
