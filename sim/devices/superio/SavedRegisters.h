// The Super I/O's registers as the board profile keeps them: under its bank, only the registers
// whose stored value is away from reset, each as "0xNN": "0xNN". The configuration space keeps its
// global registers and logical devices so, the hardware monitor its banks.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/Json.h"
#include "sim/core/ProfileNode.h"
#include "sim/devices/RegisterBank.h"

namespace sim::superio {

// "0x2F": how the chip's register numbers and values are written in the profile and in messages.
std::string hexByte(uint8_t value);

// The bank's registers away from reset; an empty object when every one is at reset.
Json changedRegisters(const RegisterBank &bank);

// Sets each register `values` names, as the hardware would (no mask, no observer); a register the
// bank does not have is refused with its key.
void restoreRegisters(RegisterBank &bank, const ProfileNode &values);

} // namespace sim::superio
