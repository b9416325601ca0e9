#include "items/setup/vrm_chain.h"

#include "framework/trace.h"
#include "platform/acpi.h"
#include "platform/bus_mutex.h"
#include "platform/physical.h"
#include "platform/smbus.h"
#include "zl/kernel32.h"

C_ITEM *g_vrmSlots[VRM_SLOT_COUNT];

namespace {

constexpr uint32_t GLOBAL_LOCK_TRIES = 3000;

// The regulator of the core and graphics rails, 7-bit SMBus address.
constexpr uint8_t VRM_ADDRESS = 0x20;

// The load-line register code of each option 0-7; the labels name 0-6, and
// option 7 (code 0) is the regulator's flat line.
constexpr uint8_t kLoadLineCodes[] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
constexpr uint32_t LOAD_LINE_OPTIONS = sizeof(kLoadLineCodes) / sizeof(kLoadLineCodes[0]);

// The power phase registers: two mode bits, then the phase settings, one of
// them a three-bit field in register 0x05.
constexpr uint8_t PHASE_MODE1_REGISTER = 0x1D;
constexpr uint8_t PHASE_MODE1_BIT = 0x20;
constexpr uint8_t PHASE_MODE2_REGISTER = 0x1E;
constexpr uint8_t PHASE_MODE2_BIT = 0x10;
constexpr uint8_t PHASE_FIELD_REGISTER = 0x05;
constexpr uint8_t PHASE_FIELD_MASK = 0x70;

// What each power phase option puts into the regulator, in register order.
struct PhaseRecord {
    uint8_t mode1Bit; // 0x1D bit 5
    uint8_t mode2Bit; // 0x1E bit 4
    uint8_t reg01;
    uint8_t reg02;
    uint8_t reg03;
    uint8_t reg04;
    uint8_t field05; // 0x05 bits 6-4
    uint8_t reg06;
    uint8_t reg0B;
    uint8_t reg0C;
};
constexpr PhaseRecord kPhaseRecords[] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x33}, // Standard
    {0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x33, 0x33}, // Extreme
};
constexpr uint32_t PHASE_OPTIONS = sizeof(kPhaseRecords) / sizeof(kPhaseRecords[0]);
// The option the host may choose that changes nothing on the regulator.
constexpr uint32_t PHASE_OPTION_UNCHANGED = 3;

enum class VrmSetting { LoadLine, PowerPhase };

// The registers each item drives, keyed by its id. A load-line item writes
// its code to every register it lists and reads it back from all of them.
struct VrmItemRegisters {
    ItemId id;
    VrmSetting setting;
    uint8_t registers[2];
    uint8_t registerCount;
    bool needsIntegratedGraphics;
};
constexpr VrmItemRegisters kItemRegisters[] = {
    {VRM_CPU_LOAD_LINE_ITEM, VrmSetting::LoadLine, {0x0D, 0x0E}, 2, false},
    {VRM_POWER_PHASE_ITEM, VrmSetting::PowerPhase, {}, 0, false},
    {VRM_GRAPHICS_LOAD_LINE_ITEM, VrmSetting::LoadLine, {0x2E}, 1, true},
};

const VrmItemRegisters *RegistersOf(ItemId id)
{
    for (const VrmItemRegisters &r : kItemRegisters) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// A read whose transfer failed answers more than a byte.
bool ReadRegister(uint8_t reg, uint8_t *value)
{
    const uint32_t result = SmbusReadByte(VRM_ADDRESS, reg);
    *value = static_cast<uint8_t>(result);
    return result <= 0xFF;
}

bool WriteRegister(uint8_t reg, uint8_t value)
{
    return SmbusWriteByte(VRM_ADDRESS, reg, value) == SMBUS_OK;
}

// The record of a power phase option to the regulator. The three registers
// the record shares with other settings (the mode bits of 0x1D and 0x1E, the
// field of 0x05) are read before anything is written, and their other bits
// kept as read: a register that could not be read would be written over bits
// taken as zero, so then nothing is written. A write that does not go through
// stops the record. False when the record did not all go out.
bool ApplyPhaseRecord(const PhaseRecord &r)
{
    uint8_t mode1 = 0, mode2 = 0, field = 0;
    if (!ReadRegister(PHASE_MODE1_REGISTER, &mode1) || !ReadRegister(PHASE_MODE2_REGISTER, &mode2) ||
        !ReadRegister(PHASE_FIELD_REGISTER, &field))
        return false;
    const uint8_t reg05 =
        static_cast<uint8_t>((field & ~PHASE_FIELD_MASK) | ((r.field05 << 4) & PHASE_FIELD_MASK));
    return WriteRegister(PHASE_MODE1_REGISTER,
                         static_cast<uint8_t>((mode1 & ~PHASE_MODE1_BIT) | r.mode1Bit)) &&
           WriteRegister(PHASE_MODE2_REGISTER,
                         static_cast<uint8_t>((mode2 & ~PHASE_MODE2_BIT) | r.mode2Bit)) &&
           WriteRegister(0x01, r.reg01) && WriteRegister(0x02, r.reg02) && WriteRegister(0x03, r.reg03) &&
           WriteRegister(0x04, r.reg04) && WriteRegister(PHASE_FIELD_REGISTER, reg05) &&
           WriteRegister(0x06, r.reg06) && WriteRegister(0x0B, r.reg0B) && WriteRegister(0x0C, r.reg0C);
}

// The global lock, then the SMBus mutex for the regulator's registers; a
// mutex another tool keeps is a failed lock.
bool AcquireRegulatorLocks()
{
    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return false;
    if (AcquireBusMutex(BusMutex::Smbus) == 0) {
        ReleaseGlobalLock();
        return false;
    }
    return true;
}

void ReleaseRegulatorLocks()
{
    ReleaseBusMutex(BusMutex::Smbus);
    ReleaseGlobalLock();
}

} // namespace

C_VRM_OPTION_ITEM::C_VRM_OPTION_ITEM(const ItemDescriptor &descriptor, uint32_t size, uint32_t offset,
                                     const char16_t *name, const VariableGuid *guid, bool oneBased)
    : C_VARIABLE_ITEM(descriptor, name, guid, size, offset), m_currentOption(0)
{
    ItemStatus local{};
    C_VALUE_ITEM::GetItem(&local);
    m_currentOption = local.value;
    if (oneBased && m_currentOption != 0)
        m_currentOption--;

    if (IgdEnabled == 0) {
        OutputDebugStringA(format_trace("IGD_OR_OGD = %d \n", IgdEnabled));
        const VrmItemRegisters *r = RegistersOf(m_descriptor.id);
        if (r != nullptr && r->needsIntegratedGraphics)
            m_descriptor.flags |= ITEM_INTERNAL;
    }
}

void C_VRM_OPTION_ITEM::GetItem(ItemStatus *status)
{
    status->value = m_currentOption;
    const VrmItemRegisters *r = RegistersOf(m_descriptor.id);
    const bool loadLine = r != nullptr && r->setting == VrmSetting::LoadLine;
    if (AcquireGlobalLock(GLOBAL_LOCK_TRIES) == 0)
        return;
    if (loadLine && AcquireBusMutex(BusMutex::Smbus) == 0) {
        ReleaseGlobalLock();
        return;
    }
    if (loadLine) {
        uint8_t codes[2] = {};
        bool read = true;
        for (uint8_t i = 0; i < r->registerCount; i++)
            read = ReadRegister(r->registers[i], &codes[i]) && read;
        // The option whose code every register holds; none: the current one.
        for (uint32_t option = 0; read && option < LOAD_LINE_OPTIONS; option++) {
            bool match = true;
            for (uint8_t i = 0; i < r->registerCount; i++)
                match = match && codes[i] == kLoadLineCodes[option];
            if (match) {
                status->value = option;
                break;
            }
        }
        ReleaseBusMutex(BusMutex::Smbus);
    }
    ReleaseGlobalLock();
    status->status = STATUS_SUCCESS;
}

void C_VRM_OPTION_ITEM::SetItem(ItemStatus *status)
{
    // The choice goes to the regulator whatever the operation asks; the BIOS
    // setting is left as it is.
    const VrmItemRegisters *r = RegistersOf(m_descriptor.id);
    const uint32_t option = status->value;
    if (r == nullptr) {
        status->status = STATUS_FAILURE;
        return;
    }
    // A choice that did not all reach the regulator fails and leaves the
    // current option as it was.
    bool applied = true;
    if (r->setting == VrmSetting::LoadLine) {
        if (option >= LOAD_LINE_OPTIONS) {
            status->status = STATUS_FAILURE;
            return;
        }
        if (!AcquireRegulatorLocks())
            return;
        for (uint8_t i = 0; applied && i < r->registerCount; i++)
            applied = WriteRegister(r->registers[i], kLoadLineCodes[option]);
        ReleaseRegulatorLocks();
    } else if (option != PHASE_OPTION_UNCHANGED) {
        if (option >= PHASE_OPTIONS) {
            status->status = STATUS_FAILURE;
            return;
        }
        if (!AcquireRegulatorLocks())
            return;
        applied = ApplyPhaseRecord(kPhaseRecords[option]);
        ReleaseRegulatorLocks();
    }
    if (!applied) {
        status->status = STATUS_FAILURE;
        return;
    }
    m_currentOption = option;
    status->status = STATUS_SUCCESS;
}

namespace {

constexpr const char *kLevelLabels[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                        "Level 5", "Level 6", "Level 7"};
constexpr const char *kPowerPhaseLabels[] = {"Standard", "Extreme"};

// The settings bytes, each holding its option plus one.
constexpr uint32_t OCMR_CPU_LOAD_LINE_OFFSET = 0x509;
constexpr uint32_t OCMR_POWER_PHASE_OFFSET = 0x512;
constexpr uint32_t OCMR_GRAPHICS_LOAD_LINE_OFFSET = 0x516;

constexpr ItemDescriptor VrmOption(ItemId id, const char *name, int32_t count, const char *const *labels)
{
    return ItemDescriptor{.id = id, .name = name, .count = count, .optionLabels = labels};
}

constexpr ChainLink kLinks[] = {
    ItemLink<g_vrmSlots, VRM_SLOT_HEADER, C_CONSTANT_ITEM>(GroupHeader(0x0E, 0x3)),
    ItemLink<g_vrmSlots, VRM_SLOT_CPU_LOAD_LINE, C_VRM_OPTION_ITEM, 1u, OCMR_CPU_LOAD_LINE_OFFSET,
             OCMR_VARIABLE_NAME, &OCMR_VARIABLE_GUID, true>(
        VrmOption(VRM_CPU_LOAD_LINE_ITEM, "CPU Load-line Calibration", 7, kLevelLabels)),
    ItemLink<g_vrmSlots, VRM_SLOT_POWER_PHASE, C_VRM_OPTION_ITEM, 1u, OCMR_POWER_PHASE_OFFSET,
             OCMR_VARIABLE_NAME, &OCMR_VARIABLE_GUID, true>(
        VrmOption(VRM_POWER_PHASE_ITEM, "CPU Power Phase Control", 2, kPowerPhaseLabels)),
    ItemLink<g_vrmSlots, VRM_SLOT_GRAPHICS_LOAD_LINE, C_VRM_OPTION_ITEM, 1u, OCMR_GRAPHICS_LOAD_LINE_OFFSET,
             OCMR_VARIABLE_NAME, &OCMR_VARIABLE_GUID, true>(
        VrmOption(VRM_GRAPHICS_LOAD_LINE_ITEM, "CPU Graphics Load-line Calibration", 7, kLevelLabels)),
};

} // namespace

constinit const Chain kVrmChain = MakeChain(kLinks);
