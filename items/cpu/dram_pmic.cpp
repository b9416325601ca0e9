#include "items/cpu/dram_pmic.h"

#include "items/cpu/cpu_chain.h"
#include "platform/bus_mutex.h"
#include "platform/smbus.h"

namespace {

constexpr ItemId VLDO_ITEM = 0x030E0010;
constexpr ItemId VDDIO_ITEM = 0x030E0014;
constexpr ItemId VDD_ITEM = 0x030E0016;
constexpr ItemId VDDQ_ITEM = 0x030E0017;
constexpr ItemId VPP_ITEM = 0x030E0018;
constexpr ItemId VDD_FREQUENCY_ITEM = 0x030E0020;
constexpr ItemId VDDQ_FREQUENCY_ITEM = 0x030E0021;
constexpr ItemId VPP_FREQUENCY_ITEM = 0x030E0023;
constexpr ItemId CURRENT_CAPABILITY_ITEM = 0x030E0025;

// Where a field lies in its register and how the item presents it. The
// current capability field holds value + 1 and is repeated in three
// registers.
struct PmicField {
    ItemId id;
    uint8_t shift;
    uint8_t mask; // of the field, before the shift
    uint32_t base;
    int32_t step;
    int32_t count;
};

constexpr PmicField kFields[] = {
    {VLDO_ITEM, 6, 0x03, 1700, 100, 4},
    {VDDIO_ITEM, 1, 0x03, 900, 100, 4},
    {VDD_ITEM, 1, 0x7F, 800, 5, 128},
    {VDDQ_ITEM, 1, 0x7F, 800, 5, 128},
    {VPP_ITEM, 1, 0x7F, 1500, 5, 128},
    {VDD_FREQUENCY_ITEM, 4, 0x03, 750, 250, 4},
    {VDDQ_FREQUENCY_ITEM, 4, 0x03, 750, 250, 4},
    {VPP_FREQUENCY_ITEM, 0, 0x03, 750, 250, 4},
    {CURRENT_CAPABILITY_ITEM, 2, 0x3F, 125, 125, 63},
};

constexpr uint8_t CURRENT_CAPABILITY_REGISTERS[] = {0x1C, 0x1E, 0x1F};

const PmicField *FieldOf(ItemId id)
{
    for (const PmicField &f : kFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

uint8_t ReadByte(uint8_t address, uint8_t reg)
{
    return static_cast<uint8_t>(SmbusReadByte(address, reg));
}

uint8_t PositionAddress(uint32_t position)
{
    return static_cast<uint8_t>((PMIC_FIRST_ADDRESS + position) & 0x7F);
}

bool Present(uint8_t address)
{
    return ReadByte(address, PMIC_PRESENCE_REGISTER) != 0;
}

// The selection of "pmic select": 0xFF (all present modules) until the host
// sets it.
uint8_t Selection()
{
    C_ITEM *select = g_cpuSlots[CPU_SLOT_PMIC_SELECT];
    if (select == nullptr)
        return PMIC_SELECT_ALL;
    ItemStatus answer{};
    select->GetItem(&answer);
    return static_cast<uint8_t>(answer.value);
}

uint32_t Decode(const PmicField &field, uint8_t r)
{
    const uint32_t f = (r >> field.shift) & field.mask;
    if (field.id == CURRENT_CAPABILITY_ITEM)
        return f != 0 ? f - 1 : 0;
    return f;
}

uint8_t Encode(const PmicField &field, uint8_t r, uint32_t value)
{
    const uint32_t f = field.id == CURRENT_CAPABILITY_ITEM ? value + 1 : value;
    const uint8_t keep = static_cast<uint8_t>(~(field.mask << field.shift));
    return static_cast<uint8_t>((r & keep) | ((f & field.mask) << field.shift));
}

} // namespace

C_DRAM_PMIC_ITEM::C_DRAM_PMIC_ITEM(const ItemDescriptor &descriptor, uint8_t reg)
    : C_ITEM(descriptor), m_register(reg)
{
    const PmicField *field = FieldOf(descriptor.id);
    if (field == nullptr)
        return;
    m_descriptor.base = field->base;
    m_descriptor.step = field->step;
    m_descriptor.count = field->count;
    if (descriptor.id == VDD_ITEM || descriptor.id == VDDQ_ITEM) {
        C_ITEM *selector = g_cpuSlots[CPU_SLOT_OCMR_DRAM_VOLTAGE_STEP];
        ItemStatus answer{};
        if (selector != nullptr)
            selector->GetItem(&answer);
        m_descriptor.step = answer.value == 2 ? 10 : 5;
    }
}

void C_DRAM_PMIC_ITEM::GetItem(ItemStatus *status)
{
    const PmicField *field = FieldOf(m_descriptor.id);
    const uint8_t selection = Selection();
    // The modules' registers are read and written under one hold of the
    // SMBus mutex; one another tool keeps fails the call before any transfer.
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held()) {
        status->status = STATUS_FAILURE;
        return;
    }
    uint8_t address;
    if (selection == PMIC_SELECT_ALL) {
        // The first present module; with none the scan ends past the last
        // position and the read goes there (and reads nothing).
        uint32_t position = 0;
        while (position < PMIC_POSITIONS && !Present(PositionAddress(position)))
            ++position;
        address = PositionAddress(position);
    } else {
        address = PositionAddress(selection);
    }
    const uint8_t r = ReadByte(address, m_register);
    status->value = field != nullptr ? Decode(*field, r) : 0;
    status->status = STATUS_SUCCESS;
}

void C_DRAM_PMIC_ITEM::SetItem(ItemStatus *status)
{
    const PmicField *field = FieldOf(m_descriptor.id);
    // The masks would turn a value past the range into another setting, so
    // one is refused before any traffic.
    if (field == nullptr || status->value >= static_cast<uint32_t>(field->count)) {
        status->status = STATUS_FAILURE;
        return;
    }
    const uint8_t selection = Selection();
    // A selection that names no module position would address another device
    // of the bus (8 the SPD hub at 0x50, 216 the core regulator at 0x20): it
    // is refused before any transfer.
    if (selection != PMIC_SELECT_ALL && selection >= PMIC_POSITIONS) {
        status->status = STATUS_FAILURE;
        return;
    }
    // The modules' registers are read and written under one hold of the
    // SMBus mutex; one another tool keeps fails the call before any transfer.
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held()) {
        status->status = STATUS_FAILURE;
        return;
    }
    for (uint32_t position = 0; position < PMIC_POSITIONS; ++position) {
        uint8_t address;
        if (selection == PMIC_SELECT_ALL) {
            address = PositionAddress(position);
            if (!Present(address))
                continue;
        } else {
            if (position != 0)
                break;
            address = PositionAddress(selection);
        }
        if (field->id == CURRENT_CAPABILITY_ITEM) {
            for (uint8_t reg : CURRENT_CAPABILITY_REGISTERS)
                SmbusWriteByte(address, reg, Encode(*field, ReadByte(address, reg), status->value));
        } else {
            SmbusWriteByte(address, m_register, Encode(*field, ReadByte(address, m_register), status->value));
        }
    }
    status->status = STATUS_SUCCESS;
}

void C_PMIC_SELECT_ITEM::GetItem(ItemStatus *status)
{
    if (m_descriptor.id == PMIC_EXISTS_ITEM && status->data != nullptr) {
        // Four bytes, one a position; a host that says its area is smaller
        // gets none of them.
        if (status->dataSize != 0 && status->dataSize < PMIC_POSITIONS) {
            status->status = STATUS_DATA_TOO_SMALL;
            return;
        }
        BusMutexHold hold(BusMutex::Smbus);
        if (!hold.Held()) {
            status->status = STATUS_FAILURE;
            return;
        }
        for (uint32_t position = 0; position < PMIC_POSITIONS; ++position)
            status->data[position] = Present(PositionAddress(position)) ? 1 : 0;
    }
    status->value = m_selection;
    status->status = STATUS_SUCCESS;
}

void C_PMIC_SELECT_ITEM::SetItem(ItemStatus *status)
{
    m_selection = static_cast<uint8_t>(status->value);
    status->status = STATUS_SUCCESS;
}
