// The processor package's running-average power limits and its measured power: a power-saving
// switch that puts both package limits to a board-chosen value or back to the configurable-TDP
// values the BIOS reports, a limit in watts for both, the package power measured from the energy
// counter between two reads, and a flag that tells whether the power-saving limits are in force.
// The items work on the package power MSRs directly and read their parameters from the OCMR
// settings and the OCMR AP data through the internal objects of the power chain.
#pragma once

#include "framework/items.h"

constexpr ItemId PPT_CTRL_ITEM = 0x0B060080;
constexpr ItemId PPT_LIMIT_ITEM = 0x0B060081;
constexpr ItemId PPT_VALUE_ITEM = 0x0B060082;
constexpr ItemId PPT_PS_FLAG_ITEM = 0x0B060083;

// The internal objects over the two overclocking settings variables.
constexpr ItemId PL2_OVERRIDE_ITEM = 0x0B24FF84;         // OCMR settings 1115, 2 bytes
constexpr ItemId CTDP_POWER_LIMIT2_ITEM = 0x0B24FF85;    // OCMR AP data 14, 2 bytes, watts
constexpr ItemId CPU_GENERATION_ITEM = 0x0B24FF86;       // OCMR AP data 16
constexpr ItemId SUPPORTED_CORES_ITEM = 0x0B24FF87;      // OCMR AP data 17
constexpr ItemId SUPPORTED_ATOM_CORES_ITEM = 0x0B24FF88; // OCMR AP data 18
constexpr ItemId PL1_OVERRIDE_ITEM = 0x0B24FF89;         // OCMR settings 1111, 2 bytes
constexpr ItemId CTDP_POWER_LIMIT1_ITEM = 0x0B24FF8A;    // OCMR AP data 12, 2 bytes, watts
constexpr ItemId POWER_SAVING_MODE_ITEM = 0x0B24FF8B;    // OCMR AP data 19

// Both package limits in watts (0 when the power unit cannot be used).
void ReadPackagePowerLimits(uint32_t *pl1Watts, uint32_t *pl2Watts);
// Both package limits to the given watts, kept within the processor's minimum and maximum power,
// both enabled; the other bits of the limit register stay as they are. False, with nothing written,
// when a register it reads could not be read or the power unit cannot be used; false too when the
// write did not go through.
bool WritePackagePowerLimits(uint32_t pl1Watts, uint32_t pl2Watts);
// The power-saving limit in watts for a processor of generation 1 or 2 with these core counts;
// `watts` is left as it is for any other processor.
void GetCtdpOptimizeValue(uint32_t generation, uint32_t performanceCores, uint32_t efficientCores,
                          int32_t *watts);

// "PPT Ctrl", "PPT Limit[W]", "PPT Value[W]" and "PPT PS Flag", told apart by id. Object size 73
// bytes: the C_ITEM part and the fields below, packed.
class ITEM_PACKED C_PPT_ITEM : public C_ITEM {
  public:
    explicit C_PPT_ITEM(const ItemDescriptor &descriptor);

    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;

  private:
    void Measure(ItemStatus *status);
    // Both configurable-TDP limits the BIOS reported are there (non-zero).
    bool HasCtdpLimits() const;

    uint8_t m_powerSaveControl;
    uint32_t m_prevEnergyLow; // the previous energy reading, low half first
    uint32_t m_prevEnergyHigh;
    uint32_t m_prevTickCount;   // ms
    int32_t m_lastPower;        // tenths of a watt
    int32_t m_ctdpPl1;          // watts
    int32_t m_ctdpPl2;          // watts
    int32_t m_powerSavingValue; // watts; 0: none for this processor
};
