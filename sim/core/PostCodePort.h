// The POST code port 0x80: firmware and flash tools write progress codes there, which a debug card
// would show. The codes are kept in order; a read returns the last one, as the PCH's port 80h
// latch does.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/PortDevice.h"

namespace sim {

class PostCodePort : public PortDevice {
  public:
    static constexpr uint16_t kPort = 0x80;

    uint32_t read(uint16_t, unsigned) override { return codes_.empty() ? 0xFF : codes_.back(); }
    void write(uint16_t, unsigned, uint32_t value) override { codes_.push_back(uint8_t(value)); }

    const std::vector<uint8_t> &codes() const { return codes_; }
    void clear() { codes_.clear(); }

  private:
    std::vector<uint8_t> codes_;
};

} // namespace sim
