// Items of the power management group over the overclocking settings and the
// firmware's setup variables: the in-memory system performance byte, the
// turbo profile selector, the power-saving and link power bytes of CpuSetup,
// PchSetup and SaSetup, and the one-switch power-saving summary over them.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"

constexpr ItemId TURBO_PROFILE_BYTE_ITEM = 0x0B24FF00;      // overclocking settings byte 49
constexpr ItemId TURBO_PROFILE_ZERO_FLAG_ITEM = 0x0B24FF16; // overclocking settings byte 50
constexpr ItemId SYSTEM_PERFORMANCE_ITEM = 0x0B060001;
constexpr ItemId TURBO_PROFILE_ITEM = 0x0B060024;
constexpr ItemId POWER_SAVE_C_STATE_ITEM = 0x0B060055;

extern const VariableGuid CPU_SETUP_VARIABLE_GUID; // B08F97FF-E6E8-4193-A997-5E9E9B0ADB32
extern const VariableGuid PCH_SETUP_VARIABLE_GUID; // 4570B7F1-ADE8-4943-8DC3-406472842384
extern const VariableGuid SA_SETUP_VARIABLE_GUID;  // 72C5E28C-7783-43A1-8767-FAD73FCCAFA4
extern const char16_t CPU_SETUP_VARIABLE_NAME[];
extern const char16_t PCH_SETUP_VARIABLE_NAME[];
extern const char16_t SA_SETUP_VARIABLE_NAME[];

// A byte the host keeps in the plug-in for the life of the process: 0 until
// written, then the low 8 bits of the last value set. 45 bytes: the byte
// after the descriptor copy.
class ITEM_PACKED C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
  public:
    explicit C_SYSTEM_PERFORMANCE_ITEM(const ItemDescriptor &descriptor)
        : C_ITEM(descriptor), m_performance(0)
    {
    }
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_performance;
};

// Selects turbo profile 0 to 2: a stored set writes the profile number to
// overclocking settings byte 49 and whether it is 0 to byte 50, through the
// two internal items and in the caller's own record. Kept internal while the
// graphics ratio item is present. 44 bytes: no fields of its own.
class ITEM_PACKED C_TURBO_PROFILE : public C_ITEM {
  public:
    explicit C_TURBO_PROFILE(const ItemDescriptor &descriptor);
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};

// A field of CpuSetup, PchSetup or SaSetup. 64 bytes, as every variable
// field item.
class ITEM_PACKED C_CPU_SETUP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_CPU_SETUP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, CPU_SETUP_VARIABLE_NAME, &CPU_SETUP_VARIABLE_GUID, size, offset)
    {
    }
};

class ITEM_PACKED C_PCH_SETUP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_PCH_SETUP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, PCH_SETUP_VARIABLE_NAME, &PCH_SETUP_VARIABLE_GUID, size, offset)
    {
    }
};

class ITEM_PACKED C_SA_SETUP_ITEM : public C_VARIABLE_ITEM {
  public:
    C_SA_SETUP_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VARIABLE_ITEM(descriptor, SA_SETUP_VARIABLE_NAME, &SA_SETUP_VARIABLE_GUID, size, offset)
    {
    }
};

// The power-saving summary: reads 1 while CPU C-states are 1 and the package
// C-state limit is 6; a set stores the power-saving ("on", any non-zero
// value) or the board's default ("off", 0) value in each of the sixteen
// power-saving and link power items. 44 bytes: no fields of its own.
class ITEM_PACKED C_POWER_SAVE_C_STATE : public C_ITEM {
  public:
    explicit C_POWER_SAVE_C_STATE(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
};
