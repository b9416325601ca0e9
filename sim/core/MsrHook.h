// Behaviour behind a model-specific register beyond a stored value (a mailbox, a counter, a
// read-only register). Answering nullopt or false is a #GP: the driver call fails.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

class MsrHook {
  public:
    virtual ~MsrHook() = default;

    virtual std::optional<uint64_t> readMsr(uint32_t msr) = 0;
    virtual bool writeMsr(uint32_t msr, uint64_t value) = 0;
};

} // namespace sim
