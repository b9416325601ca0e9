// The general registers the processor holds when a write to the SMI command port raises an SMI. The
// driver loads them from the seven values of SetPortValReg, in this order; firmware looks for request
// addresses in EBX, ECX and ESI (values 1, 2 and 4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

struct SmiRegisters {
    static constexpr std::size_t kEax = 0;
    static constexpr std::size_t kEbx = 1;
    static constexpr std::size_t kEcx = 2;
    static constexpr std::size_t kEdx = 3;
    static constexpr std::size_t kEsi = 4;
    static constexpr std::size_t kEdi = 5;
    static constexpr std::size_t kEbp = 6;
    static constexpr std::size_t kCount = 7;

    std::array<uint32_t, kCount> value{};

    bool operator==(const SmiRegisters &) const = default;
};

} // namespace sim
