// The board's update history: every update run that made calls, recorded in the board profile
// (the flash section's "updateHistory", saved with the board after the calls) with the time, the
// capsule's file, SHA-256 and version, the caller and flags, the last call's result and the blocks
// the run erased, wrote, skipped and failed. The firmware keeps no record of its updates: the
// library's data block and progress record live only as long as the process, and the SICF block
// holds the board's identity records, which an update carries over. So the board profile, which
// outlives the run, keeps them.
//
// On Linux the record goes into the simulated board's flash. ZLIO.dll exports only the driver's C
// functions and the control interface, so the Windows build neither records nor lists updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zlflash {

namespace History {

struct Entry {
    std::string time;    // UTC, "2027-01-04T09:30:00Z"
    std::string capsule; // the capsule file as given
    std::string sha256;  // of the capsule file, lowercase hex
    std::string version; // the capsule's BIOS version and date; "" without a version block
    std::string date;
    uint32_t callerId = 0;
    uint32_t flags = 0;
    uint32_t result = 0;
    uint64_t eraseCount = 0;
    uint64_t writeCount = 0;
    uint64_t skipCount = 0;
    uint64_t failedCount = 0;
};

// Whether this build keeps the history (the Linux build).
bool available();
// The SHA-256 of the bytes in lowercase hex; "" where the history is not kept.
std::string sha256(const uint8_t *data, std::size_t size);
// Adds the entry to the booted board, which keeps it when it is saved; nothing on a board without
// a flash or where the history is not kept.
void record(const Entry &entry);
// The booted board's entries, oldest first.
std::vector<Entry> entries();

// The current UTC time, "2027-01-04T09:30:00Z".
std::string now();

} // namespace History

} // namespace zlflash
