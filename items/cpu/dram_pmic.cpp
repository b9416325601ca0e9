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

// A read whose transfer failed answers more than a byte.
bool ReadRegister(uint8_t address, uint8_t reg, uint8_t *value)
{
    const uint32_t result = SmbusReadByte(address, reg);
    *value = static_cast<uint8_t>(result);
    return result <= 0xFF;
}

uint8_t ReadByte(uint8_t address, uint8_t reg)
{
    uint8_t value = 0;
    ReadRegister(address, reg, &value);
    return value;
}

uint8_t PositionAddress(uint32_t position)
{
    return static_cast<uint8_t>((PMIC_FIRST_ADDRESS + position) & 0x7F);
}

// The positions whose module has answered since the plug-in loaded, one bit a
// position.
uint8_t g_modulesSeen;

// A module is present when it answers on the bus: a position without one has
// no device there, and a read of its presence register is not acknowledged.
// What the register holds does not count, since it carries the VDD switching
// frequency, which an item writes (750 kHz leaves it 0). A module that has
// answered once stays present for the process, so that a transfer another
// master breaks cannot make a set pass it by; a position that has not
// answered is asked again at every scan.
bool Present(uint32_t position)
{
    const uint8_t bit = static_cast<uint8_t>(1u << position);
    if (g_modulesSeen & bit)
        return true;
    uint8_t presence = 0;
    if (!ReadRegister(PositionAddress(position), PMIC_PRESENCE_REGISTER, &presence))
        return false;
    g_modulesSeen |= bit;
    return true;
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
        while (position < PMIC_POSITIONS && !Present(position))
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
    // The modules the set goes to: every present one, or the one selected.
    uint8_t addresses[PMIC_POSITIONS];
    uint32_t modules = 0;
    if (selection == PMIC_SELECT_ALL) {
        for (uint32_t position = 0; position < PMIC_POSITIONS; ++position)
            if (Present(position))
                addresses[modules++] = PositionAddress(position);
    } else {
        addresses[modules++] = PositionAddress(selection);
    }
    const bool capability = field->id == CURRENT_CAPABILITY_ITEM;
    const uint8_t *registers = capability ? CURRENT_CAPABILITY_REGISTERS : &m_register;
    const uint32_t registerCount = capability ? sizeof CURRENT_CAPABILITY_REGISTERS : 1;

    // Every register is read before any is written: the field shares its
    // register with other settings (VLDO and VDDIO share 0x2B), which are
    // kept as read. A register that could not be read would be written over
    // bits taken as zero, so then nothing is written and the set fails; so it
    // does with no module to set.
    uint8_t read[PMIC_POSITIONS][sizeof CURRENT_CAPABILITY_REGISTERS];
    bool done = modules != 0;
    for (uint32_t m = 0; done && m < modules; ++m)
        for (uint32_t i = 0; done && i < registerCount; ++i)
            done = ReadRegister(addresses[m], registers[i], &read[m][i]);
    // A write that does not go through stops the set, which fails.
    for (uint32_t m = 0; done && m < modules; ++m)
        for (uint32_t i = 0; done && i < registerCount; ++i)
            done = SmbusWriteByte(addresses[m], registers[i], Encode(*field, read[m][i], status->value)) ==
                   SMBUS_OK;
    status->status = done ? STATUS_SUCCESS : STATUS_FAILURE;
}

C_PMIC_SELECT_ITEM::C_PMIC_SELECT_ITEM(const ItemDescriptor &descriptor)
    : C_ITEM(descriptor), m_selection(PMIC_SELECT_ALL)
{
    // The modules are looked for afresh from each load.
    if (descriptor.id == PMIC_EXISTS_ITEM)
        g_modulesSeen = 0;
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
            status->data[position] = Present(position) ? 1 : 0;
    }
    status->value = m_selection;
    status->status = STATUS_SUCCESS;
}

void C_PMIC_SELECT_ITEM::SetItem(ItemStatus *status)
{
    m_selection = static_cast<uint8_t>(status->value);
    status->status = STATUS_SUCCESS;
}
