#include "items/power/package_power.h"

#include "framework/trace.h"
#include "items/power/power_chain.h"
#include "platform/msr.h"
#include "zl/kernel32.h"

namespace {

constexpr uint32_t FLEX_RATIO_OC_BINS_SHIFT = 17; // bits 19:17
constexpr uint64_t FLEX_RATIO_OC_BINS_MASK = 7;
constexpr uint64_t OC_BINS_FULLY_UNLOCKED = 7;

// MSR_RAPL_POWER_UNIT
constexpr uint64_t POWER_UNIT_MASK = 0xF; // bits 3:0, PU
constexpr uint32_t ENERGY_UNIT_SHIFT = 8; // bits 12:8, ESU
constexpr uint64_t ENERGY_UNIT_MASK = 0x1F;

// MSR_PKG_POWER_LIMIT
constexpr uint64_t POWER_LIMIT_FIELD = 0x7FFF; // PL1 in bits 14:0, PL2 in bits 46:32
constexpr uint32_t PL2_SHIFT = 32;
constexpr uint64_t PL1_ENABLE = uint64_t(1) << 15;
constexpr uint64_t PL2_ENABLE = uint64_t(1) << 47;

// MSR_PKG_POWER_INFO
constexpr uint32_t MIN_POWER_SHIFT = 16; // bits 30:16
constexpr uint32_t MAX_POWER_SHIFT = 32; // bits 46:32

// The unit counts are kept as 8 bits (power) and 16 bits (energy), so an exponent whose count does
// not fit, and exponent 0, give 0: the callers then report 0 instead of dividing.
constexpr uint32_t POWER_UNITS_LIMIT_EXPONENT = 8;
constexpr uint32_t ENERGY_UNITS_LIMIT_EXPONENT = 16;

constexpr uint32_t FIRST_SAMPLE_MS = 1000;

void Trace(const char *format, uint32_t a)
{
    OutputDebugStringA(format_trace(format, a));
}

// 2^exponent as the count of units in one watt or joule, 0 for exponent 0 or a count that does not
// fit its width.
uint32_t UnitCount(uint32_t exponent, uint32_t limitExponent)
{
    return exponent == 0 || exponent >= limitExponent ? 0 : uint32_t(1) << exponent;
}

uint32_t FieldOf(PowerSlot slot)
{
    ItemStatus status{};
    g_powerSlots[slot]->GetItem(&status);
    return status.value;
}

// Stores the field as the BIOS's setting; false when the field's item did not answer success.
bool StoreField(PowerSlot slot, uint32_t value)
{
    ItemStatus status{};
    status.value = value;
    status.operation = OPERATION_STORE;
    g_powerSlots[slot]->SetItem(&status);
    return (status.status & ~STATUS_DEFAULT_BIT) == STATUS_SUCCESS;
}

// The energy used between two readings of the 32-bit counter, which wraps: the difference is taken
// modulo 2^32, so a wrap between the two readings still counts what was used.
int64_t EnergyBetween(uint64_t first, uint64_t second)
{
    return static_cast<uint32_t>(static_cast<uint32_t>(second) - static_cast<uint32_t>(first));
}

// The power-saving limits, by the processor's overclocking state and its core counts.
struct CtdpOptimizeRow {
    bool unlocked;
    uint8_t performanceCores;
    uint8_t efficientCores;
    int32_t watts;
};

constexpr CtdpOptimizeRow kCtdpOptimizeRows[] = {
    {true, 8, 16, 70}, {true, 8, 8, 80},  {true, 6, 8, 70},  {false, 8, 16, 55},
    {false, 8, 8, 55}, {false, 6, 8, 55}, {false, 6, 4, 55},
};

constexpr uint32_t CTDP_OPTIMIZE_FIRST_GENERATION = 1;
constexpr uint32_t CTDP_OPTIMIZE_LAST_GENERATION = 2;

// The host's range of "PPT Limit[W]" (its descriptor's count) and of "PPT Ctrl".
constexpr uint32_t PPT_LIMIT_MAX_WATTS = 0xFFF;
constexpr uint32_t PPT_CTRL_MAX = 1;

} // namespace

void ReadPackagePowerLimits(uint32_t *pl1Watts, uint32_t *pl2Watts)
{
    uint32_t exponent = static_cast<uint32_t>(ReadMsr(MSR_RAPL_POWER_UNIT) & POWER_UNIT_MASK);
    Trace("PowerUnit1:%d\n", exponent);
    uint32_t units = UnitCount(exponent, POWER_UNITS_LIMIT_EXPONENT);
    Trace("PowerUnit2:%d\n", units);
    if (units == 0) {
        *pl1Watts = 0;
        *pl2Watts = 0;
        return;
    }
    uint64_t limits = ReadMsr(MSR_PKG_POWER_LIMIT);
    uint32_t pl1 = static_cast<uint32_t>(limits & POWER_LIMIT_FIELD);
    Trace("PowerLimitInteger1:%d\n", pl1);
    *pl1Watts = pl1 / units;
    Trace("PowerLimitInteger2:%d\n", *pl1Watts);
    uint32_t pl2 = static_cast<uint32_t>((limits >> PL2_SHIFT) & POWER_LIMIT_FIELD);
    Trace("PowerLimitInteger3:%d\n", pl2);
    *pl2Watts = pl2 / units;
    Trace("PowerLimitInteger4:%d\n", *pl2Watts);
}

bool WritePackagePowerLimits(uint32_t pl1Watts, uint32_t pl2Watts)
{
    // The limits are clamped to the processor's minimum and maximum power and written over the
    // limit register's other bits (the clamp, the time windows, the lock): a register that could
    // not be read would give no bounds or zeroes for those bits, so then nothing is written.
    uint64_t info = 0, unit = 0;
    if (!ReadMsrChecked(MSR_PKG_POWER_INFO, &info) || !ReadMsrChecked(MSR_RAPL_POWER_UNIT, &unit))
        return false;
    uint32_t exponent = static_cast<uint32_t>(unit & POWER_UNIT_MASK);
    // Without a usable unit there is no limit to compute: writing the minimum instead would
    // throttle the package.
    uint32_t units = UnitCount(exponent, POWER_UNITS_LIMIT_EXPONENT);
    if (units == 0)
        return false;
    uint64_t maximum = (info >> MAX_POWER_SHIFT) & POWER_LIMIT_FIELD;
    uint64_t minimum = (info >> MIN_POWER_SHIFT) & POWER_LIMIT_FIELD;
    uint64_t upper = maximum == 0 ? POWER_LIMIT_FIELD : maximum;
    uint64_t limits = 0;
    if (!ReadMsrChecked(MSR_PKG_POWER_LIMIT, &limits))
        return false;

    // The products are taken in 64 bits, so a large wattage is lowered to the upper bound rather
    // than wrapping to a small limit.
    uint64_t pl1 = uint64_t(units) * pl1Watts;
    if (pl1 < minimum)
        pl1 = minimum;
    if (pl1 > upper)
        pl1 = upper;
    uint64_t pl2 = uint64_t(units) * pl2Watts;
    if (pl2 > upper)
        pl2 = upper;
    if (pl2 < minimum)
        pl2 = minimum;

    limits &= ~(POWER_LIMIT_FIELD | PL1_ENABLE | POWER_LIMIT_FIELD << PL2_SHIFT | PL2_ENABLE);
    limits |= pl1 | PL1_ENABLE | pl2 << PL2_SHIFT | PL2_ENABLE;
    return WriteMsr(MSR_PKG_POWER_LIMIT, limits);
}

void GetCtdpOptimizeValue(uint32_t generation, uint32_t performanceCores, uint32_t efficientCores,
                          int32_t *watts)
{
    bool unlocked = ((ReadMsr(MSR_FLEX_RATIO) >> FLEX_RATIO_OC_BINS_SHIFT) & FLEX_RATIO_OC_BINS_MASK) ==
                    OC_BINS_FULLY_UNLOCKED;
    if (generation < CTDP_OPTIMIZE_FIRST_GENERATION || generation > CTDP_OPTIMIZE_LAST_GENERATION)
        return;
    for (const CtdpOptimizeRow &row : kCtdpOptimizeRows) {
        if (row.unlocked == unlocked && row.performanceCores == performanceCores &&
            row.efficientCores == efficientCores) {
            *watts = row.watts;
            return;
        }
    }
}

C_PPT_ITEM::C_PPT_ITEM(const ItemDescriptor &descriptor)
    : C_ITEM(descriptor), m_powerSaveControl(0), m_prevEnergyLow(0), m_prevEnergyHigh(0), m_prevTickCount(0),
      m_lastPower(0), m_ctdpPl1(0), m_ctdpPl2(0), m_powerSavingValue(0)
{
    m_ctdpPl1 = static_cast<int32_t>(FieldOf(POWER_SLOT_CTDP_POWER_LIMIT1));
    Trace("CtdpPowerLimit1:%d\n", m_ctdpPl1);
    m_ctdpPl2 = static_cast<int32_t>(FieldOf(POWER_SLOT_CTDP_POWER_LIMIT2));
    Trace("CtdpPowerLimit2:%d\n", m_ctdpPl2);
    uint32_t generation = FieldOf(POWER_SLOT_CPU_GENERATION);
    Trace("CpuGeneration:%d\n", generation);
    uint32_t performanceCores = FieldOf(POWER_SLOT_SUPPORTED_CORES);
    Trace("NumberOfSupportedCores:%d\n", performanceCores);
    uint32_t efficientCores = FieldOf(POWER_SLOT_SUPPORTED_ATOM_CORES);
    Trace("NumberOfSupportedAtomCores:%d\n", efficientCores);

    // Through a local: the field sits unaligned in the packed object.
    int32_t powerSavingValue = m_powerSavingValue;
    GetCtdpOptimizeValue(generation, performanceCores, efficientCores, &powerSavingValue);
    m_powerSavingValue = powerSavingValue;
    Trace("GetCtdpOptimizeValue:%d\n", m_powerSavingValue);

    uint32_t mode = FieldOf(POWER_SLOT_POWER_SAVING_MODE);
    Trace("PowerSavingMode:%d\n", mode);
    m_powerSaveControl = static_cast<uint8_t>(mode);
    uint32_t pl1Override = FieldOf(POWER_SLOT_PL1_OVERRIDE);
    uint32_t pl2Override = FieldOf(POWER_SLOT_PL2_OVERRIDE);

    // Power saving needs a value for this processor, and gives way to limits the user set in the
    // BIOS.
    if (m_powerSavingValue == 0 || pl1Override != 0 || pl2Override != 0) {
        m_powerSaveControl = 0;
        StoreField(POWER_SLOT_POWER_SAVING_MODE, 0);
    }
    if (m_powerSaveControl == 1)
        WritePackagePowerLimits(m_powerSavingValue, m_powerSavingValue);

    switch (Id()) {
    case PPT_CTRL_ITEM:
        if (m_powerSavingValue == 0)
            m_descriptor.flags |= ITEM_FLAG_FIXED; // 0x40000000: nothing to switch
        break;
    case PPT_LIMIT_ITEM:
        m_descriptor.base = 0;
        m_descriptor.step = 1;
        m_descriptor.count = PPT_LIMIT_MAX_WATTS / 1 + 1;
        break;
    case PPT_VALUE_ITEM:
        // Tenths of a watt; the top byte of the base is a code byte for the host.
        m_descriptor.base = 0xFF000000;
        m_descriptor.step = 100;
        m_descriptor.count = 4095000 / 100 + 1;
        break;
    default:
        break;
    }
}

void C_PPT_ITEM::GetItem(ItemStatus *status)
{
    switch (Id()) {
    case PPT_CTRL_ITEM:
        status->value = m_powerSaveControl;
        break;
    case PPT_LIMIT_ITEM: {
        uint32_t pl1 = 0, pl2 = 0;
        ReadPackagePowerLimits(&pl1, &pl2);
        status->value = pl2;
        Trace("Get item PL2[W]:%d\n", pl2);
        break;
    }
    case PPT_VALUE_ITEM:
        Measure(status);
        break;
    case PPT_PS_FLAG_ITEM: {
        uint32_t pl1 = 0, pl2 = 0;
        ReadPackagePowerLimits(&pl1, &pl2);
        Trace("PP1[W]:%d\n", pl1);
        Trace("PP2[W]:%d\n", pl2);
        uint32_t pl1Override = FieldOf(POWER_SLOT_PL1_OVERRIDE);
        uint32_t pl2Override = FieldOf(POWER_SLOT_PL2_OVERRIDE);
        bool pl1Saving = pl1 == static_cast<uint32_t>(m_powerSavingValue) ||
                         (pl1Override == 0 && pl1 == static_cast<uint32_t>(m_ctdpPl1));
        bool pl2Saving = pl2 == static_cast<uint32_t>(m_powerSavingValue) ||
                         (pl2Override == 0 && pl2 == static_cast<uint32_t>(m_ctdpPl2));
        status->value = pl1Saving && pl2Saving ? 1 : 0;
        break;
    }
    default:
        status->value = 0;
        break;
    }
    status->status = STATUS_SUCCESS;
}

// The average package power since the previous call, in tenths of a watt. The first call has no
// previous sample and takes one over a second.
void C_PPT_ITEM::Measure(ItemStatus *status)
{
    status->status = STATUS_SUCCESS;
    int64_t energy = 0;
    uint32_t delay = 0;
    if ((m_prevEnergyLow != 0 || m_prevEnergyHigh != 0) && m_prevTickCount != 0) {
        Trace("PrevData:%d\n", m_prevEnergyLow);
        Trace("PrevCount:%d\n", m_prevTickCount);
        uint64_t reading = ReadMsr(MSR_PKG_ENERGY_STATUS);
        Trace("Data:%d\n", static_cast<uint32_t>(reading));
        uint32_t now = GetTickCount();
        Trace("TickCount:%d\n", now);
        delay = now - m_prevTickCount;
        Trace("DelayTime:%d\n", delay);
        if (delay == 0) {
            status->value = static_cast<uint32_t>(m_lastPower);
            return;
        }
        energy = EnergyBetween(uint64_t(m_prevEnergyHigh) << 32 | m_prevEnergyLow, reading);
        Trace("EnergyInterval:%d\n", static_cast<uint32_t>(energy));
        m_prevTickCount = now;
        m_prevEnergyLow = static_cast<uint32_t>(reading);
        m_prevEnergyHigh = static_cast<uint32_t>(reading >> 32);
    } else {
        delay = FIRST_SAMPLE_MS;
        uint64_t first = ReadMsr(MSR_PKG_ENERGY_STATUS);
        Trace("MsrValue1:%d\n", static_cast<uint32_t>(first));
        Sleep(FIRST_SAMPLE_MS);
        uint64_t second = ReadMsr(MSR_PKG_ENERGY_STATUS);
        Trace("MsrValue2:%d\n", static_cast<uint32_t>(second));
        m_prevTickCount = GetTickCount();
        m_prevEnergyLow = static_cast<uint32_t>(second);
        m_prevEnergyHigh = static_cast<uint32_t>(second >> 32);
        energy = EnergyBetween(first, second);
        Trace("EnergyInterval:%d\n", static_cast<uint32_t>(energy));
    }

    uint32_t exponent =
        static_cast<uint32_t>((ReadMsr(MSR_RAPL_POWER_UNIT) >> ENERGY_UNIT_SHIFT) & ENERGY_UNIT_MASK);
    uint32_t units = UnitCount(exponent, ENERGY_UNITS_LIMIT_EXPONENT);
    if (units == 0) {
        status->value = 0;
        return;
    }
    Trace("PowerUnit:%d\n", units);
    energy *= 10;
    Trace("EnergyInterval2:%d\n", static_cast<uint32_t>(energy));
    energy /= units;
    Trace("EnergyInterval3:%d\n", static_cast<uint32_t>(energy));
    status->value = static_cast<uint32_t>(energy * 1000 / static_cast<int64_t>(delay));
    Trace("Get item PPT Value[W]:%d\n", status->value);
    m_lastPower = static_cast<int32_t>(status->value);
}

bool C_PPT_ITEM::HasCtdpLimits() const
{
    return m_ctdpPl1 != 0 && m_ctdpPl2 != 0;
}

void C_PPT_ITEM::SetItem(ItemStatus *status)
{
    switch (Id()) {
    case PPT_CTRL_ITEM: {
        if (status->value > PPT_CTRL_MAX) {
            status->status = STATUS_FAILURE;
            return;
        }
        // Switching power saving off puts the limits back to the configurable-TDP values: without
        // them there is nothing to go back to, and the switch stays as it is.
        if (status->value == 0 && !HasCtdpLimits()) {
            status->status = STATUS_FAILURE;
            return;
        }
        // The switch is the BIOS's setting: one it could not store changes nothing.
        if (!StoreField(POWER_SLOT_POWER_SAVING_MODE, status->value)) {
            status->status = STATUS_FAILURE;
            return;
        }
        m_powerSaveControl = static_cast<uint8_t>(status->value);
        ItemStatus limit{};
        limit.operation = status->operation;
        limit.status = STATUS_SUCCESS;
        if (m_powerSaveControl == 0) {
            limit.value = 0;
            g_powerSlots[POWER_SLOT_PPT_LIMIT]->SetItem(&limit);
        } else if (m_powerSaveControl == 1 && m_powerSavingValue != 0) {
            limit.value = static_cast<uint32_t>(m_powerSavingValue);
            g_powerSlots[POWER_SLOT_PPT_LIMIT]->SetItem(&limit);
        }
        // Stored but not in force now: the limits the switch stands for did not go out.
        if (limit.status != STATUS_SUCCESS) {
            status->status = STATUS_FAILURE;
            return;
        }
        break;
    }
    case PPT_LIMIT_ITEM:
        if (status->value > PPT_LIMIT_MAX_WATTS) {
            status->status = STATUS_FAILURE;
            return;
        }
        if (status->value == 0 && !HasCtdpLimits()) {
            // A BIOS that gave no configurable-TDP limits (its data unreadable, or 0 W) leaves none
            // to write: 0 W would be raised to the processor's minimum power and throttle the
            // package.
            status->status = STATUS_FAILURE;
            return;
        }
        if (!(status->value == 0 ? WritePackagePowerLimits(static_cast<uint32_t>(m_ctdpPl1),
                                                           static_cast<uint32_t>(m_ctdpPl2))
                                 : WritePackagePowerLimits(status->value, status->value))) {
            status->status = STATUS_FAILURE;
            return;
        }
        break;
    default:
        break;
    }
    status->status = STATUS_SUCCESS;
}
