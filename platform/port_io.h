// Byte-wide port accesses through the driver, as the ACPI, Super I/O, SMBus and CMOS routines make
// them. None of their callers examines the driver's result: a port it cannot read reads as 0.
#pragma once

#include <stdint.h>

#include "zl/zlio.h"

inline uint8_t InByte(uint16_t port)
{
    uint32_t value = 0;
    GetPortVal(port, &value, 1);
    return static_cast<uint8_t>(value);
}

inline void OutByte(uint16_t port, uint8_t value)
{
    SetPortVal(port, value, 1);
}
