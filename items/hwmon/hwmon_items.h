// The hardware monitor's readings: temperatures, fan speeds and voltages,
// read-only items whose value is the measured quantity itself (tenths of a
// degree Celsius, RPM, millivolts). Each reading is one or two bytes of the
// monitor's I/O window at ports 0x0A00-0x0AFF, read under the ACPI global
// lock because the firmware drives the same chip; one source kind of the
// voltage reader takes the CPU core voltage from MSR 0x198 instead.
#pragma once

#include "framework/items.h"
#include "platform/super_io.h"

constexpr ItemId HWM_CPU_TEMPERATURE_ITEM = 0x06030012;
constexpr ItemId HWM_CHASSIS_FAN1_ITEM = 0x06040051;
constexpr ItemId HWM_CHASSIS_FAN2_ITEM = 0x06040059;

constexpr uint32_t HWM_LOCK_TRIES = 3000;

// Where a sensor's reading comes from.
constexpr uint8_t HWM_SOURCE_NONE = 0;
constexpr uint8_t HWM_SOURCE_WINDOW = 1;       // the monitor's I/O window
constexpr uint8_t HWM_SOURCE_PERF_STATUS = 99; // CPU core voltage in MSR 0x198 (voltages only)

// One row of the sensor table: the item it belongs to (0xFFFFFFFF for a row
// of no item) and where and how its reading is taken.
struct HwmSensorConfig {
    ItemId id;
    uint8_t portOffset;     // in the window; the high byte of a fan speed
    uint32_t dividerOffset; // mV subtracted through the divider (voltages)
    uint32_t upperResistor; // R1 of the divider in front of the input (voltages)
    uint32_t lowerResistor; // R2
    uint8_t sourceKind;
};

constexpr uint32_t HWM_SENSOR_ROWS = 32;
constexpr ItemId HWM_NO_ITEM = 0xFFFFFFFF;
extern const HwmSensorConfig kHwmSensorTable[HWM_SENSOR_ROWS];

// The first row of `table` (at most HWM_SENSOR_ROWS looked at) that belongs to
// `id`; null when none does.
const HwmSensorConfig *FindHwmSensor(const HwmSensorConfig *table, ItemId id);

// What a reading keeps of its sensor row, the same block in all three
// classes right after the item: a temperature reads the port and the kind, a
// fan speed both ports and the kind, a voltage the port, the kind and the
// divider. A reading whose item has no row keeps it zero (source kind 0).
struct ITEM_PACKED HwmSensorFields {
    uint8_t portOffset = 0; // in the window; the high byte of a fan speed
    uint8_t lowOffset = 0;  // the low byte of a fan speed: the port after it
    uint8_t sourceKind = HWM_SOURCE_NONE;
    uint32_t dividerOffset = 0;
    uint32_t upperResistor = 0;
    uint32_t lowerResistor = 0;
};

// The fields of the first row of `table` that belongs to `id`, as every
// reading copies them when it is built; all zero when no row does.
HwmSensorFields CopyHwmSensorFields(const HwmSensorConfig *table, ItemId id);

// The conversions from what the monitor holds to the reading.
int32_t HwmTemperatureFromByte(uint8_t raw);
uint32_t HwmFanSpeedFromBytes(uint8_t high, uint8_t low);
uint32_t HwmVoltageFromRegister(uint8_t portOffset, uint32_t dividerOffset, uint32_t upperResistor,
                                uint32_t lowerResistor, uint8_t raw);
uint32_t HwmVoltageFromPerfStatus(uint64_t perfStatus);

// A temperature in tenths of a degree. "CPU" takes its range from the BIOS's
// CPU temperature limit when the item is built.
class ITEM_PACKED C_HWM_TEMPERATURE_ITEM : public C_ITEM {
  public:
    explicit C_HWM_TEMPERATURE_ITEM(const ItemDescriptor &descriptor,
                                    const HwmSensorConfig *table = kHwmSensorTable);
    void GetItem(ItemStatus *status) override;

  private:
    HwmSensorFields m_sensor;
};

// A fan speed in RPM, high byte then low byte of the window. The range starts
// at the fan's low limit of the BIOS fan settings.
class ITEM_PACKED C_HWM_FAN_SPEED_ITEM : public C_ITEM {
  public:
    explicit C_HWM_FAN_SPEED_ITEM(const ItemDescriptor &descriptor,
                                  const HwmSensorConfig *table = kHwmSensorTable);
    void GetItem(ItemStatus *status) override;

  private:
    HwmSensorFields m_sensor;
};

// A voltage in millivolts: the monitor's input register scaled back through
// the board's divider, or the CPU core voltage the processor reports.
class ITEM_PACKED C_HWM_VOLTAGE_ITEM : public C_ITEM {
  public:
    explicit C_HWM_VOLTAGE_ITEM(const ItemDescriptor &descriptor,
                                const HwmSensorConfig *table = kHwmSensorTable);
    void GetItem(ItemStatus *status) override;

  private:
    HwmSensorFields m_sensor;
};
