// An in-process stand-in for the driver library and the kernel32 calls, for
// the fuzz targets that run the library code over the fuzzer's bytes rather
// than over the simulated board (which boots far too slowly for thousands of
// runs a second).
//
// Physical memory has three parts:
//   - the flash window (FLASH_WINDOW_BASE, 16 MiB), the installed image;
//   - the blocks the library allocates (AllocatePhysMemory), each at a 1 MiB
//     step of its own and mapped in place, so that the firmware stand-in sees
//     what the library wrote;
//   - everything else: the bytes the target placed with Place(), zeros
//     elsewhere. Each mapping of it is a fresh copy of exactly the length
//     asked for, so that AddressSanitizer sees a read past a mapping. A
//     mapping longer than 1 MiB fails, as a driver short of address space.
// A software SMI (SetPortValReg or SetPortVal on port 0xB2) goes to the
// target's handler. Each run starts with Reset(); Leftovers() tells the
// mappings and allocations still live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zl/zlio.h"

namespace fuzz {

// Where the first block the library allocates lies; each further one is a
// 1 MiB step above the last.
inline constexpr uint32_t kAllocationBase = 0x40000000;

// Forgets every mapping, allocation and placed byte (the window stays).
void Reset();

// Puts bytes at a physical address of the "everything else" memory.
void Place(uint32_t phys, const uint8_t *bytes, size_t length);

// The 16 MiB the flash window shows; allocated on first use, filled with 0xFF.
uint8_t *Window();
// A CMOS byte, as the firmware left it before the library runs.
void SetCmos(uint8_t index, uint8_t value);

// The linear address of a physical range inside an allocation or the window,
// or null: how the firmware stand-in reaches the buffers a request names.
uint8_t *Reach(uint64_t phys, uint32_t length);

using SmiHandler = std::function<void(uint8_t command, ZlioRegs &regs)>;
void SetSmiHandler(SmiHandler handler);

// Whether GetProcAddress offers GetSystemFirmwareTable, and what it answers:
// the table of the signature copied from the placed memory at the address
// the answer function gives (0: no such table).
using FirmwareTableLookup = std::function<uint32_t(uint32_t signature)>;
void SetFirmwareTable(FirmwareTableLookup lookup);

// "2 mappings, 1 allocation" when something is still live, else "".
std::string Leftovers();

} // namespace fuzz
