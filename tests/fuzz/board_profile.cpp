// The simulator's board profile loader over hostile profiles: the fuzzer's
// bytes are a profile's text, parsed and built into a board as --board
// FILE does. A profile the simulator refuses (ProfileError, or BoardError
// for a board that cannot be built as described) is an expected outcome;
// any other exception, a crash or a sanitizer report is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/core/BoardBuilder.h"
#include "sim/core/BoardError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const sim::Json profile = sim::BoardBuilder::parse(text, "fuzz profile");
        sim::BoardBuilder::build(profile, "fuzz profile", "");
    } catch (const sim::BoardError &) {
    }
    return 0;
}
