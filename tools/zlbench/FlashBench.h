// The BIOS update benchmark: the library's update of the default board with three capsules (the
// installed firmware as its capsule ships, the same with one 4 KiB block of FV_MAIN changed, and
// one different everywhere), each in the library's calling order (check, then update with the same
// arguments) on a freshly booted board in a process of its own, as a flashing tool runs it.
//
// For each it gives what the update run sent to the BIOS against the fewest requests that turn the
// installed flash into what the run left, the bytes the library compared against the flash, the
// time the requests would take on the board's SPI NOR part, and the library's own CPU time for the
// update call against one plain memcmp of 16 MiB timed in the same process, warm (the best of a few
// calls in a row) and with both buffers out of the caches, as the update finds the capsules. The library's
// time is the call's time less the time spent in the driver and kernel32 calls, where the simulated board
// does its work, and less what timing those calls cost; all on the monotonic clock, which is cheap
// enough to read around every call (a thread CPU clock costs a system call here), in a process that
// is one busy thread, so that the times are the processor's; the best of the runs is kept.
#pragma once

#include "tools/common/ToolError.h"
#include "tools/zlbench/FlashCost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zlbench {

namespace FlashBench {

struct Measurement {
    std::string name;
    std::string description;
    uint32_t checkResult = 0;
    uint32_t blockCount = 0; // ZLFX_block_count after the check
    uint32_t updateResult = 0;
    std::string message; // ZLFX_message after the update
    FlashCost::Requests done;
    FlashCost::Requests least;
    uint32_t otherRequests = 0; // begin, ClearNV and end requests
    uint64_t comparisons = 0;
    uint64_t comparedBytes = 0;
    // Best of the runs, in milliseconds.
    double updateMs = 0;
    double updateCpuMs = 0; // the update call's thread CPU time, for comparison
    double outsideMs = 0;
    double timerMs = 0; // what timing the calls added to the library's side, deducted from it
    double libraryCpuMs = 0;
    double memcmpMs = 0;
    double coldMemcmpMs = 0; // the same memcmp with both buffers out of the caches
    uint64_t outsideCalls = 0;
    double ratio() const { return memcmpMs > 0 ? libraryCpuMs / memcmpMs : 0; }
    double coldRatio() const { return coldMemcmpMs > 0 ? libraryCpuMs / coldMemcmpMs : 0; }
};

struct Options {
    std::string keyPath; // the private signing key the board's secure flash trusts
    unsigned runs = 3;
};

// The library refused a case's capsule at the check (a key the board does not trust): nothing was
// measured.
class CapsuleRefused : public ToolError {
  public:
    using ToolError::ToolError;
};

// ToolError when the key cannot be read or a run fails to report; CapsuleRefused when the library
// refused a capsule.
std::vector<Measurement> run(const Options &options);

std::string text(const std::vector<Measurement> &measurements, const Options &options);
std::string json(const std::vector<Measurement> &measurements, const Options &options);

} // namespace FlashBench

} // namespace zlbench
