#include "items/hwmon/hwmon_items.h"

#include "framework/item_classes.h"
#include "platform/acpi.h"
#include "platform/bus_mutex.h"
#include "platform/mailbox.h"
#include "platform/msr.h"

namespace {

// The rows of the board's sensors; the other rows belong to no item.
constexpr HwmSensorConfig Row(ItemId id, uint8_t portOffset, uint32_t upper = 0, uint32_t lower = 0)
{
    return HwmSensorConfig{id, portOffset, 0, upper, lower, HWM_SOURCE_WINDOW};
}
constexpr HwmSensorConfig kUnused{HWM_NO_ITEM, 0, 0, 0, 0, HWM_SOURCE_NONE};

// Temperatures as signed whole degrees; fault codes 0xC1-0xC7.
constexpr uint8_t TEMPERATURE_FAULT_FIRST = 0xC1;
constexpr uint8_t TEMPERATURE_FAULT_LAST = 0xC7;
constexpr int32_t TEMPERATURE_FAULT_READING = -3000;

// Below this a fan is taken as stopped or absent.
constexpr uint32_t FAN_SLOWEST_RPM = 165;

// The monitor's inputs step 16 mV at these offsets, 8 mV elsewhere.
constexpr uint8_t kSixteenMillivoltInputs[] = {0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10};

// MSR 0x198 bits 63-32 hold the core voltage in 1/8192 V.
constexpr uint32_t PERF_STATUS_VOLTAGE_SHIFT = 32;
constexpr uint32_t PERF_STATUS_VOLTAGE_UNIT = 8192;

// The BIOS's CPU temperature limit, in whole degrees: byte 0.
const char16_t CPU_TEMP_MAX_LIMIT_NAME[] = u"CpuTempMaxLimit";
const VariableGuid CPU_TEMP_MAX_LIMIT_GUID = {
    {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C, 0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
// The CPU range: 10 × L as default, up to 10 × L + 300, from the base of 350.
constexpr int32_t CPU_LIMIT_HEADROOM = 300;
constexpr int32_t CPU_RANGE_BASE_PLUS_ONE = 349;

// Each fan's low-limit byte in ZelkVexfanSetupData (byte 7 of its header's
// 28-byte record); n stands for (n + 1) × 100 RPM, 0 for none.
struct FanLowLimit {
    ItemId id;
    uint32_t offset;
};
constexpr FanLowLimit kFanLowLimits[] = {
    {0x06040013, 7},   // CPU Fan: the CPU record
    {0x06040050, 7},   // CPU OPT Fan: the CPU record too
    {0x06040051, 35},  // Chassis Fan 1
    {0x06040059, 63},  // Chassis Fan 2
    {0x0604005D, 91},  // Chassis Fan 3
    {0x0604005E, 119}, // AIO Pump
    {0x0604005F, 147}, // Chassis Fan 4
};
constexpr int32_t FAN_LOW_LIMIT_UNIT = 100;

// Chassis fans whose speed sensor the BIOS may mark as fixed for tuning tools
// (value 2) in ZelkHwmDeviceStatus.
const char16_t HWM_DEVICE_STATUS_NAME[] = u"ZelkHwmDeviceStatus";
struct FanDeviceStatus {
    ItemId id;
    uint32_t offset;
};
constexpr FanDeviceStatus kFanDeviceStatus[] = {
    {HWM_CHASSIS_FAN1_ITEM, 14},
    {HWM_CHASSIS_FAN2_ITEM, 22},
};
constexpr uint8_t DEVICE_STATUS_FIXED = 2;

uint8_t ReadBiosByte(const char16_t *name, const VariableGuid &guid, uint32_t offset)
{
    return static_cast<uint8_t>(GetVariableField(name, guid, offset, 1));
}

uint8_t ReadWindow(uint8_t offset)
{
    return HwmWindowRead(offset);
}

// The global lock and, for a reading from the monitor's window, the ISA-bus
// mutex after it. A mutex another tool keeps is a failed lock: the reading
// returns without a status, as when the global lock is not had.
bool AcquireReadingLocks(bool window)
{
    if (!AcquireGlobalLock(HWM_LOCK_TRIES))
        return false;
    if (window && !AcquireBusMutex(BusMutex::IsaBus)) {
        ReleaseGlobalLock();
        return false;
    }
    return true;
}

void ReleaseReadingLocks(bool window)
{
    if (window)
        ReleaseBusMutex(BusMutex::IsaBus);
    ReleaseGlobalLock();
}

} // namespace

constexpr HwmSensorConfig kHwmSensorTable[HWM_SENSOR_ROWS] = {
    Row(0x06030012, 0x71),              // CPU
    Row(0x06030015, 0x52),              // CPU Package
    Row(0x06030020, 0x10),              // Motherboard
    Row(0x06030021, 0x12),              // VRM Thermistor
    Row(0x06040013, 0x3C),              // CPU Fan
    Row(0x06040050, 0x3E),              // CPU OPT Fan
    Row(0x06040051, 0x3A),              // Chassis Fan 1
    Row(0x06040059, 0x40),              // Chassis Fan 2
    Row(0x0604005D, 0x42),              // Chassis Fan 3
    Row(0x0604005E, 0x44),              // AIO Pump
    Row(0x0604005F, 0x46),              // Chassis Fan 4
    Row(0x06020011, 0x00, 100, 909),    // CPU Core Voltage
    Row(0x06020080, 0x04, 11000, 1000), // +12V
    Row(0x06020081, 0x01, 12000, 3000), // +5V
    Row(0x06020082, 0x03),              // +3.3V, undivided
    Row(0x06020083, 0x0A),              // Memory Controller Voltage, undivided
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
    kUnused,
};

// The divider rule divides by R2 wherever R1 is set.
constexpr bool DividersComplete()
{
    for (const HwmSensorConfig &row : kHwmSensorTable)
        if (row.upperResistor != 0 && row.lowerResistor == 0)
            return false;
    return true;
}
static_assert(DividersComplete(), "a divider with R1 needs R2");

const HwmSensorConfig *FindHwmSensor(const HwmSensorConfig *table, ItemId id)
{
    for (uint32_t i = 0; i < HWM_SENSOR_ROWS; i++)
        if (table[i].id == id)
            return &table[i];
    return nullptr;
}

HwmSensorFields CopyHwmSensorFields(const HwmSensorConfig *table, ItemId id)
{
    HwmSensorFields fields;
    if (const HwmSensorConfig *sensor = FindHwmSensor(table, id)) {
        fields.portOffset = sensor->portOffset;
        fields.lowOffset = static_cast<uint8_t>(sensor->portOffset + 1);
        fields.sourceKind = sensor->sourceKind;
        fields.dividerOffset = sensor->dividerOffset;
        fields.upperResistor = sensor->upperResistor;
        fields.lowerResistor = sensor->lowerResistor;
    }
    return fields;
}

int32_t HwmTemperatureFromByte(uint8_t raw)
{
    if (raw >= TEMPERATURE_FAULT_FIRST && raw <= TEMPERATURE_FAULT_LAST)
        return TEMPERATURE_FAULT_READING;
    return 10 * static_cast<int32_t>(static_cast<int8_t>(raw));
}

uint32_t HwmFanSpeedFromBytes(uint8_t high, uint8_t low)
{
    uint32_t speed = static_cast<uint32_t>(high) * 256 + low;
    return speed >= FAN_SLOWEST_RPM ? speed : 0;
}

uint32_t HwmVoltageFromRegister(uint8_t portOffset, uint32_t dividerOffset, uint32_t upperResistor,
                                uint32_t lowerResistor, uint8_t raw)
{
    uint32_t step = 8;
    for (uint8_t offset : kSixteenMillivoltInputs)
        if (offset == portOffset)
            step = 16;
    uint32_t millivolts = raw * step;
    if (upperResistor == 0 && lowerResistor == 0)
        return millivolts;
    // The input sees mv = V × R2 / (R1 + R2) (less the offset's share):
    // scaled back in unsigned 32-bit arithmetic, rounded to the nearer mV.
    uint32_t total = upperResistor + lowerResistor;
    uint32_t value = total * millivolts / lowerResistor - dividerOffset * upperResistor / lowerResistor;
    if ((total * millivolts - dividerOffset * upperResistor) % lowerResistor >= lowerResistor / 2)
        value += 1;
    return value;
}

uint32_t HwmVoltageFromPerfStatus(uint64_t perfStatus)
{
    uint32_t units = static_cast<uint32_t>(perfStatus >> PERF_STATUS_VOLTAGE_SHIFT);
    uint32_t scaled = units * 1000;
    uint32_t value = scaled / PERF_STATUS_VOLTAGE_UNIT;
    if (scaled % PERF_STATUS_VOLTAGE_UNIT >= PERF_STATUS_VOLTAGE_UNIT / 2)
        value += 1;
    return value;
}

// ---------------------------------------------------------------------------

C_HWM_TEMPERATURE_ITEM::C_HWM_TEMPERATURE_ITEM(const ItemDescriptor &descriptor, const HwmSensorConfig *table)
    : C_ITEM(descriptor), m_sensor(CopyHwmSensorFields(table, descriptor.id))
{
    if (m_descriptor.id != HWM_CPU_TEMPERATURE_ITEM)
        return;
    // The range follows the BIOS's limit. A limit of 35 °C or less (0 when
    // the variable is missing or the mailbox cannot be reached) would leave
    // no value above the base: the declared range stays then.
    int32_t limit = ReadBiosByte(CPU_TEMP_MAX_LIMIT_NAME, CPU_TEMP_MAX_LIMIT_GUID, 0);
    int32_t count = 10 * limit - CPU_RANGE_BASE_PLUS_ONE;
    if (count <= 0)
        return;
    m_descriptor.defaultValue = 10 * limit;
    m_descriptor.upperLimit = 10 * limit + CPU_LIMIT_HEADROOM;
    m_descriptor.count = count;
}

void C_HWM_TEMPERATURE_ITEM::GetItem(ItemStatus *status)
{
    const bool window = m_sensor.sourceKind == HWM_SOURCE_WINDOW;
    if (!AcquireReadingLocks(window))
        return;
    int32_t value = 0;
    if (window)
        value = HwmTemperatureFromByte(ReadWindow(m_sensor.portOffset));
    ReleaseReadingLocks(window);
    status->value = static_cast<uint32_t>(value);
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

C_HWM_FAN_SPEED_ITEM::C_HWM_FAN_SPEED_ITEM(const ItemDescriptor &descriptor, const HwmSensorConfig *table)
    : C_ITEM(descriptor), m_sensor(CopyHwmSensorFields(table, descriptor.id))
{
    for (const FanLowLimit &fan : kFanLowLimits) {
        if (fan.id != m_descriptor.id)
            continue;
        uint8_t limit = ReadBiosByte(VEXFAN_SETUP_VARIABLE_NAME, SETUP_VARIABLE_GUID, fan.offset);
        m_descriptor.base = limit == 0 ? 0 : (static_cast<uint32_t>(limit) + 1) * FAN_LOW_LIMIT_UNIT;
        break;
    }
    for (const FanDeviceStatus &fan : kFanDeviceStatus) {
        if (fan.id != m_descriptor.id)
            continue;
        if (ReadBiosByte(HWM_DEVICE_STATUS_NAME, SETUP_VARIABLE_GUID, fan.offset) == DEVICE_STATUS_FIXED)
            m_descriptor.flags |= ITEM_FLAG_FIXED;
        break;
    }
}

void C_HWM_FAN_SPEED_ITEM::GetItem(ItemStatus *status)
{
    // Both bytes under one hold: another tool between them could not change
    // the bank of a window, but a speed is only whole when read at once.
    const bool window = m_sensor.sourceKind == HWM_SOURCE_WINDOW;
    if (!AcquireReadingLocks(window))
        return;
    uint32_t speed = 0;
    if (window) {
        uint8_t high = ReadWindow(m_sensor.portOffset);
        speed = HwmFanSpeedFromBytes(high, ReadWindow(m_sensor.lowOffset));
    }
    ReleaseReadingLocks(window);
    status->value = speed;
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

C_HWM_VOLTAGE_ITEM::C_HWM_VOLTAGE_ITEM(const ItemDescriptor &descriptor, const HwmSensorConfig *table)
    : C_ITEM(descriptor), m_sensor(CopyHwmSensorFields(table, descriptor.id))
{
}

void C_HWM_VOLTAGE_ITEM::GetItem(ItemStatus *status)
{
    const bool window = m_sensor.sourceKind == HWM_SOURCE_WINDOW;
    if (!AcquireReadingLocks(window))
        return;
    uint32_t value = 0;
    if (window) {
        value = HwmVoltageFromRegister(m_sensor.portOffset, m_sensor.dividerOffset, m_sensor.upperResistor,
                                       m_sensor.lowerResistor, ReadWindow(m_sensor.portOffset));
    } else if (m_sensor.sourceKind == HWM_SOURCE_PERF_STATUS) {
        // The driver's result is not examined: a register it cannot read reads as 0.
        value = HwmVoltageFromPerfStatus(ReadMsr(MSR_PERF_STATUS));
    }
    ReleaseReadingLocks(window);
    status->value = value;
    status->status = STATUS_SUCCESS;
}
