// What a recording read of the board, recovered device by device as the board profile's keys.
//
// The driver calls are read as each device's protocol: the Super I/O's configuration registers
// behind ports 0x2E/0x2F (entered with two 0x87 writes), the monitor's banks behind 0x295/0x296 (the
// bank select at 0x4E) and its reading window 0x0A00-0x0AFF, the PCH SMBus host controller's
// byte-data transfers at its I/O base, CMOS behind 0x70/0x71, PCI configuration through 0xCF8/0xCFC
// and the ECAM window's snapshots, the MSRs ZLIO_ReadMSR returned, the overclocking mailbox's
// replies behind MSR 0x150 (its capability, VF, FIVR and AVX words), the PCH GPIO pads' registers in
// the sideband window's snapshots and the UEFI variable fields the BIOS mailbox answered (the
// request in the mailbox as it was unmapped, SMI 0x90, the answer in the next mapping of the
// mailbox). A register counts as the board's only when it was read before the program wrote it: a
// value read after a write shows the write, not the board the recording began on.
#pragma once

#include "tools/zlboard/Recording.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class Board;
}

namespace zlboard {

namespace RecordingImport {

using Json = nlohmann::ordered_json;

struct Options {
    // The flash's identity records (the serial, MAC and UUID records of the SICF block) stay the
    // base's, whatever the recording read there.
    bool scrub = false;
    // Variables (NAME or NAME:GUID) whose contents the mailbox answered are not taken: each keeps
    // the base's bytes. Every other variable read is imported, scrubbed or not.
    std::vector<std::string> scrubVariables;
};

struct Imported {
    Json overlay; // the overlay's members, all but "base" (and the flash's image)
    // The flash with the bytes read through its window, when they differ from the base's: the
    // base's image with them in place (the identity records kept from the base under scrub).
    std::optional<std::vector<uint8_t>> flash;
};

// What gives `base` the state the recording read. ToolError for a record whose keys are not of the
// format.
Imported import(const Recording &recording, sim::Board &base, const Options &options);

// The fans whose speed the board built from the overlay reads otherwise than the recording did,
// set to the recorded speed in `overlay` (a fan that follows a curve on the base may follow it to
// another speed at the imported temperatures). True when it changed the overlay.
bool pinFans(const Recording &recording, sim::Board &imported, Json &overlay);

} // namespace RecordingImport

} // namespace zlboard
