/*
 * Turns a register bank into profile text and back, with changedRegisters() writing the form
 * restoreRegisters() reads.
 */
#include "sim/devices/superio/SavedRegisters.h"

#include <fmt/format.h>

namespace sim::superio {

std::string hexByte(uint8_t value)
{
    return fmt::format("0x{:02X}", value);
}

Json changedRegisters(const RegisterBank &bank)
{
    Json values = Json::object();
    for (const auto &[index, value] : bank.changedFromReset())
        values[hexByte(index)] = hexByte(value);
    return values;
}

void restoreRegisters(RegisterBank &bank, const ProfileNode &values)
{
    // Registers are set one at a time, so those before a refused key have already changed; unnamed
    // ones keep their value.
    for (const auto &[key, value] : values.members()) {
        if (!bank.set(uint8_t(values.numberFromKey(key, 0xFF)), uint8_t(value.number(0xFF))))
            value.failAt(value.key(), key, "a register the chip has there");
    }
}

} // namespace sim::superio
