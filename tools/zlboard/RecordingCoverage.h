// How much of what a recording read an imported board answers as the recording did: the recorded
// driver calls made again, in order, on the board built from the import, each value read (a port,
// an MSR, a mapping's bytes, a mailbox buffer after its SMI) compared with the recorded one and
// counted under the device that answers it.
#pragma once

#include "tools/zlboard/Recording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {
class Board;
}

namespace zlboard {

namespace RecordingCoverage {

struct Device {
    std::string name;
    uint64_t read = 0;       // values the recording read from it
    uint64_t asRecorded = 0; // of them, those the imported board answers the same
};

struct Coverage {
    std::vector<Device> devices; // in the order the recording first read them
    uint64_t read = 0;
    uint64_t asRecorded = 0;
};

// The calls go to `imported`'s driver, which they change; the board is not saved.
Coverage measure(const Recording &recording, sim::Board &imported);

} // namespace RecordingCoverage

} // namespace zlboard
