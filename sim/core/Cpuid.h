// The simulated processor's CPUID leaves. A leaf given without a sub-leaf answers for every ECX, as
// leaves 0, 1 and 6 do on the real processor.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace sim {

class Cpuid {
  public:
    using Registers = std::array<uint32_t, 4>; // EAX, EBX, ECX, EDX

    void set(uint32_t leaf, Registers registers) { anySubleaf_[leaf] = registers; }
    void set(uint32_t leaf, uint32_t subleaf, Registers registers) { leaves_[{leaf, subleaf}] = registers; }

    // nullopt for a leaf the profile does not declare; the instruction then answers zeros.
    std::optional<Registers> query(uint32_t leaf, uint32_t subleaf) const;

  private:
    std::map<std::pair<uint32_t, uint32_t>, Registers> leaves_;
    std::map<uint32_t, Registers> anySubleaf_;
};

} // namespace sim
