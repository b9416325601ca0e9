// The fan headers' DC/PWM items and low-speed control switches.
#pragma once

#include "framework/item_classes.h"
#include "framework/items.h"
#include "items/fan/fan_table.h"

extern const char16_t FAN_FEATURES_VARIABLE_NAME[]; // ZelkFanSetupFeatures

// The mode the BIOS runs a header in: Control (the header's byte of
// ZelkVexfanSetupData) 1 or 2 fixes it, 0 takes the mode detected at boot
// (DetectMode, the header's byte of ZelkFanSetupFeatures: 1 is mode 1, any
// other value mode 2). A size of 0 leaves its byte unread, as 0. A Control
// the BIOS does not define gives mode 2, as an unreadable variable does.
uint8_t GetFanModeFromNVRAM(uint32_t featureIndex, uint32_t featureSize, uint32_t recordOffset,
                            uint32_t recordSize);

// A header's BIOS fan control setting, its Control byte of
// ZelkVexfanSetupData: 0 automatic, 1 and 2 the two fixed modes. A value past
// them asked to be stored is refused (status 0) and nothing is written; the
// rest is the stored setting's cached read and write.
class ITEM_PACKED C_FAN_CONTROL_ITEM : public C_VEXFAN_SETUP_ITEM {
  public:
    C_FAN_CONTROL_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset)
        : C_VEXFAN_SETUP_ITEM(descriptor, size, offset)
    {
    }
    void SetItem(ItemStatus *status) override;
};

// The level of a pin used as an input: 1 high, 0 low. False for a pin of
// type none, which has no level to read.
bool ReadGpioLevel(const GpioRef &gpio, uint32_t *level);

// A header's DC/PWM mode as the BIOS runs it: 1 or 2, except "CPU fan
// PWM-DC", which reports 0 or 1. Read under the ACPI global lock; without
// the lock the item gives no answer.
class ITEM_PACKED C_FAN_MODE_DETECT_ITEM : public C_ITEM {
  public:
    explicit C_FAN_MODE_DETECT_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}

    void GetItem(ItemStatus *status) override;
};

// A header's low-speed control switch. GetItem reads the header's mode-sense
// pin (PWM=1, DC=0) without the lock; SetItem takes two request bytes in the
// data area, the switch (1 on, 0 off) and the mode (0 DC, 1 PWM), and under
// the global lock sets the switch's enable bit in Super I/O device 0x0D
// register 0xE1 or, switching off, clears it and drives the header's
// mode-select and mode-enable pins for the mode asked. It always reports a
// dataSize of 18.
class ITEM_PACKED C_FAN_EQ_MODE_ITEM : public C_ITEM {
  public:
    explicit C_FAN_EQ_MODE_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor), m_switch(0), m_mode(0)
    {
    }

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    uint8_t m_switch; // the last request's bytes; nothing reads them back
    uint8_t m_mode;
};
