#include "items/fan/fan_mode.h"

#include "framework/item_classes.h"
#include "framework/trace.h"
#include "platform/acpi.h"
#include "platform/bus_mutex.h"
#include "platform/mailbox.h"
#include "platform/pch_gpio.h"
#include "platform/super_io.h"
#include "zl/kernel32.h"

const char16_t FAN_FEATURES_VARIABLE_NAME[] = u"ZelkFanSetupFeatures";

namespace {

constexpr uint32_t GLOBAL_LOCK_TRIES = 3000;

constexpr uint8_t FAN_MODE_1 = 1;
constexpr uint8_t FAN_MODE_2 = 2;
// Control: 0 automatic, then the two fixed modes.
constexpr uint32_t FAN_CONTROL_SETTINGS = 3;

constexpr ItemId CPU_FAN_MODE_ITEM = 0x04060018;

// Which bytes of the BIOS fan settings each DC/PWM item reads: its
// DetectMode byte and the offset of its header's fan record.
struct ModeDetectRow {
    ItemId id;
    uint8_t featureIndex;
    uint8_t recordOffset;
};
constexpr ModeDetectRow kModeDetect[] = {
    {CPU_FAN_MODE_ITEM, 0, 0}, {0x04070078, 1, 28},  {0x04070068, 3, 56},
    {0x04070058, 4, 84},       {0x04070038, 5, 112}, {0x04070048, 6, 140},
};

// The low-speed switches: the header's fan code and its enable bit in
// device 0x0D register 0xE1.
constexpr ItemId AUX1_LOW_SPEED_ITEM = 0x040D006D;
struct LowSpeedRow {
    ItemId id;
    uint8_t fanCode;
    uint8_t enableMask;
};
constexpr LowSpeedRow kLowSpeed[] = {
    {0x040D001D, 0, 0x02}, {0x040D007D, 1, 0x01}, {AUX1_LOW_SPEED_ITEM, 3, 0x08},
    {0x040D005D, 4, 0x10}, {0x040D004D, 6, 0x40},
};

constexpr uint8_t FAN_CONTROL_DEVICE = 0x0D;
constexpr uint8_t LOW_SPEED_ENABLES = 0xE1;
// The Chassis Fan 2 header's low-speed circuit shares a pin with an
// alternate function that its switch turns off.
constexpr uint8_t ALT_FUNCTION_REGISTER = 0x2C;
constexpr uint8_t AUX1_ALT_FUNCTION = 0x08;

constexpr uint32_t LOW_SPEED_DATA_SIZE = 18;
constexpr uint32_t LOW_SPEED_REQUEST_SIZE = 2;

constexpr uint8_t SWITCH_ON = 1;
constexpr uint8_t SWITCH_OFF = 0;
constexpr uint8_t MODE_DC = 0;
constexpr uint8_t MODE_PWM = 1;

const LowSpeedRow *LowSpeedRowOf(ItemId id)
{
    for (const LowSpeedRow &row : kLowSpeed)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The header with the fan code; null when none has it or it has no
// low-speed switch.
const FanConfig *LowSpeedHeader(uint8_t fanCode)
{
    for (const FanConfig &fan : kFanTable) {
        if (fan.Bank != 0 && fan.fanCode == fanCode)
            return fan.lowSpeedSwitch != 0 ? &fan : nullptr;
    }
    return nullptr;
}

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}

} // namespace

uint8_t GetFanModeFromNVRAM(uint32_t featureIndex, uint32_t featureSize, uint32_t recordOffset,
                            uint32_t recordSize)
{
    uint8_t detectMode = 0;
    uint8_t control = 0;
    if (featureSize != 0)
        detectMode = static_cast<uint8_t>(
            GetVariableField(FAN_FEATURES_VARIABLE_NAME, SETUP_VARIABLE_GUID, featureIndex, featureSize));
    if (recordSize != 0)
        control = static_cast<uint8_t>(
            GetVariableField(VEXFAN_SETUP_VARIABLE_NAME, SETUP_VARIABLE_GUID, recordOffset, recordSize));
    OutputDebugStringA(
        format_trace("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detectMode, control));
    switch (control) {
    case 0:
        return detectMode == FAN_MODE_1 ? FAN_MODE_1 : FAN_MODE_2;
    case 1:
        return FAN_MODE_1;
    default:
        return FAN_MODE_2;
    }
}

void C_FAN_CONTROL_ITEM::SetItem(ItemStatus *status)
{
    // The range the descriptor gives (count 2) leaves out the second fixed
    // mode, which the BIOS defines: the three settings are judged here. A
    // request without the store bit writes nothing and is not judged.
    if ((status->operation & OPERATION_STORE) && status->value >= FAN_CONTROL_SETTINGS) {
        status->status = STATUS_FAILURE;
        return;
    }
    C_VEXFAN_SETUP_ITEM::SetItem(status);
}

bool ReadGpioLevel(const GpioRef &gpio, uint32_t *level)
{
    switch (gpio.type) {
    case GPIO_PCH_PAD:
        *level = PchGpioGetInput(gpio.pchPad) != 0 ? 1 : 0;
        return true;
    case GPIO_SUPER_IO: {
        uint8_t device = 0;
        uint8_t dataRegister = 0;
        uint8_t bit = gpio.sioPin % 10;
        if (bit >= SIO_GPIO_BITS || GetSioGpioGroup(gpio.sioPin / 10, &device, &dataRegister) == 0)
            return false;
        // A pin another tool's hold of the chip keeps from us reads as no level.
        BusMutexHold hold(BusMutex::IsaBus);
        if (!hold.Held())
            return false;
        *level = (SioRead(device, dataRegister) >> bit) & 1;
        return true;
    }
    default:
        return false;
    }
}

void C_FAN_MODE_DETECT_ITEM::GetItem(ItemStatus *status)
{
    Trace("Group04 Auto detect - GetItem 0x%x.\n", m_descriptor.id);
    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    uint32_t mode = FAN_MODE_2;
    for (const ModeDetectRow &row : kModeDetect) {
        if (row.id == m_descriptor.id)
            mode = GetFanModeFromNVRAM(row.featureIndex, 1, row.recordOffset, 1);
    }
    ReleaseGlobalLock();
    // The CPU header reports its mode one lower than the others.
    if (m_descriptor.id == CPU_FAN_MODE_ITEM)
        mode -= 1;
    status->value = mode;
    status->status = STATUS_SUCCESS;
}

void C_FAN_EQ_MODE_ITEM::GetItem(ItemStatus *status)
{
    Trace("Group04 EQ mode - GetItem 0x%x, ", m_descriptor.id);
    const LowSpeedRow *row = LowSpeedRowOf(m_descriptor.id);
    const FanConfig *fan = row != nullptr ? LowSpeedHeader(row->fanCode) : nullptr;
    uint32_t level = 0;
    if (fan == nullptr || !ReadGpioLevel(fan->modeSense, &level)) {
        status->status = STATUS_FAILURE;
        return;
    }
    status->value = level;
    Trace("Mode %d (PWM=1, DC=0).\n", level);
    status->status = STATUS_SUCCESS;
}

void C_FAN_EQ_MODE_ITEM::SetItem(ItemStatus *status)
{
    // The request's two bytes must be there: a data area the host says is
    // smaller, or none at all, is refused before anything is read from it.
    uint32_t given = status->dataSize;
    const uint8_t *request = static_cast<const uint8_t *>(status->data);
    bool requestFits = request != nullptr && (given == 0 || given >= LOW_SPEED_REQUEST_SIZE);

    status->dataSize = LOW_SPEED_DATA_SIZE;
    Trace("Group04 EQ mode - SetItem 0x%x.\n", m_descriptor.id);
    const LowSpeedRow *row = LowSpeedRowOf(m_descriptor.id);
    const FanConfig *fan = row != nullptr ? LowSpeedHeader(row->fanCode) : nullptr;
    if (fan == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    if (!requestFits) {
        status->status = STATUS_DATA_TOO_SMALL;
        return;
    }
    m_switch = request[0];
    m_mode = request[1];

    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    if (fan->modeEnable.type == GPIO_SUPER_IO) {
        // The chip's registers and pins change as one sequence to the other
        // tools on it; a mutex they keep is a failed lock.
        if (AcquireBusMutex(BusMutex::IsaBus) == 0) {
            ReleaseGlobalLock();
            return;
        }
        bool aux1 = m_descriptor.id == AUX1_LOW_SPEED_ITEM;
        if (m_switch == SWITCH_ON) {
            if (fan->Bank == FAN_NO_BANK) {
                ReleaseBusMutex(BusMutex::IsaBus);
                ReleaseGlobalLock();
                status->status = STATUS_FAILURE;
                return;
            }
            SioSetBits(FAN_CONTROL_DEVICE, LOW_SPEED_ENABLES, row->enableMask);
            if (aux1)
                SioClearBits(FAN_CONTROL_DEVICE, ALT_FUNCTION_REGISTER, AUX1_ALT_FUNCTION);
        } else if (m_switch == SWITCH_OFF) {
            SioClearBits(FAN_CONTROL_DEVICE, LOW_SPEED_ENABLES, row->enableMask);
            if (aux1)
                SioClearBits(FAN_CONTROL_DEVICE, ALT_FUNCTION_REGISTER, AUX1_ALT_FUNCTION);
            if (fan->modeSelect.type == GPIO_SUPER_IO) {
                if (m_mode == MODE_DC) {
                    OutputDebugStringA(format_trace("DC Mode\n"));
                    OemLib::ConfigSioGpio(fan->modeSelect.sioPin, 0, 0);
                    OemLib::ConfigSioGpio(fan->modeEnable.sioPin, 0, 0);
                } else if (m_mode == MODE_PWM) {
                    OutputDebugStringA(format_trace("PWM MODE\n"));
                    OemLib::ConfigSioGpio(fan->modeSelect.sioPin, 0, 1);
                    OemLib::ConfigSioGpio(fan->modeEnable.sioPin, 1, 0);
                } else {
                    ReleaseBusMutex(BusMutex::IsaBus);
                    ReleaseGlobalLock();
                    status->status = STATUS_SUCCESS;
                    return;
                }
            }
        }
        ReleaseBusMutex(BusMutex::IsaBus);
    }
    ReleaseGlobalLock();
    status->status = STATUS_SUCCESS;
}
