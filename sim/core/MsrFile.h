// The processor's model-specific registers: plain values seeded from the profile, and hooks for
// registers with behaviour. An MSR that is neither raises #GP on rdmsr/wrmsr, which the driver reports
// as a failed call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "sim/core/Json.h"
#include "sim/core/MsrHook.h"
#include "sim/core/Persistent.h"

namespace sim {

class MsrFile : public Persistent {
  public:
    void seed(uint32_t msr, uint64_t value) { values_[msr] = value; }
    // BoardError when the MSR already has a hook.
    void attach(uint32_t msr, MsrHook &hook);

    bool exists(uint32_t msr) const { return hooks_.count(msr) != 0 || values_.count(msr) != 0; }
    std::optional<uint64_t> read(uint32_t msr);
    bool write(uint32_t msr, uint64_t value);

    const std::map<uint32_t, uint64_t> &values() const { return values_; }

    // The board keeps running between the processes that use it, so a register a tool changed is
    // still changed for the next tool: the plain values go back into the "msrs" section.
    void save(Json &profile) const override;

  private:
    std::map<uint32_t, uint64_t> values_;
    std::map<uint32_t, MsrHook *> hooks_;
};

} // namespace sim
