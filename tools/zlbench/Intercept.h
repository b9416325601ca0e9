// What the bench learns from the library's calls without changing the library: the link wraps
// (ld --wrap) every driver and kernel32 function the library's objects call, and its byte
// comparison routine.
//
// - Time outside the library: each driver or kernel32 call, and each call of the firmware-table
//   function the library finds through GetProcAddress, is timed on the monotonic clock (cheap
//   enough to read around every call) and added up; the simulated board's work (its SMI handlers,
//   the capsule's signature check, the progress callback) happens inside these calls.
// - Bytes compared against the flash: each comparison with one side in the library's mapped flash
//   window adds the bytes it examined (up to and including the first difference).
#pragma once

#include <cstdint>

namespace zlbench {

namespace Intercept {

struct Counters {
    uint64_t outsideNanoseconds = 0;
    uint64_t outsideCalls = 0;
    uint64_t comparisons = 0;   // comparisons that read the flash window
    uint64_t comparedBytes = 0; // the bytes those comparisons examined
};

void reset();
Counters counters();

// What each timed call adds to the time left to the library: the clock reads and the bookkeeping
// outside the timed interval, in nanoseconds per call, measured on timed calls that do nothing.
// The counters are left as they were.
double untimedNanosecondsPerCall();

} // namespace Intercept

} // namespace zlbench
