// The 64 KiB I/O port space. Devices claim port ranges when the board is built; an access to a port
// nobody claimed floats the bus, so it reads all ones of the access width and a write goes nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/Clock.h"
#include "sim/core/PortDevice.h"

namespace sim {

class IoSpace {
  public:
    struct Claim {
        uint16_t first;
        uint16_t last;
        std::string owner;
        PortDevice *device;
    };

    struct ReadResult {
        uint32_t value;
        bool claimed;
    };

    explicit IoSpace(Clock &clock) : clock_(clock) {}

    // Throws BoardError when the range overlaps an earlier claim or is empty.
    void claim(uint16_t first, uint16_t last, PortDevice &device, const std::string &owner);

    bool isClaimed(uint16_t port) const { return find(port) != nullptr; }
    const std::vector<Claim> &claims() const { return claims_; }

    // Width 1, 2 or 4; the caller checks it. Each access costs one bus cycle of virtual time.
    ReadResult read(uint16_t port, unsigned width);
    bool write(uint16_t port, unsigned width, uint32_t value);
    bool write(uint16_t port, unsigned width, uint32_t value, SmiRegisters &registers);

    static uint32_t allOnes(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

  private:
    const Claim *find(uint16_t port) const;

    Clock &clock_;
    std::vector<Claim> claims_;
};

} // namespace sim
