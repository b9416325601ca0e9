// A progress-code port: firmware and flash tools write single-byte codes there, which a debug card
// would show. Port 0x80 is the POST code port; port 0xE0 is the board's second code port, where the
// flash tools mark each erase and write request before they raise its SMI. The codes are kept in
// order; a read returns the last one, as the PCH's port 80h latch does.
//
// The log outlives the process, so that the board tool can show what the last run wrote: the
// "postCodes" section keeps the last kSavedCodes codes of each port as hex bytes under the port's
// number, {"0x80": "F0 FE F1", "0xE0": "22 23"}. Codes a board boots with come before the ones it
// logs itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/Persistent.h"
#include "sim/core/PortDevice.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class PostCodePort : public PortDevice, public Persistent {
  public:
    static constexpr uint16_t kPort = 0x80;
    static constexpr uint16_t kFlashRequestPort = 0xE0;
    static constexpr const char *kSection = "postCodes";
    // The board components, one a port: board.component<PostCodePort>(PostCodePort::kComponentName)
    // for port 0x80, kFlashRequestComponentName for port 0xE0.
    static constexpr const char *kComponentName = "post-codes";
    static constexpr const char *kFlashRequestComponentName = "post-codes-e0";
    static constexpr std::size_t kSavedCodes = 4096;

    explicit PostCodePort(uint16_t port = kPort) : port_(port) {}
    // The port's saved codes from the "postCodes" section (absent: none).
    PostCodePort(uint16_t port, const ProfileNode &section);

    uint32_t read(uint16_t, unsigned) override { return codes_.empty() ? 0xFF : codes_.back(); }
    void write(uint16_t, unsigned, uint32_t value) override { codes_.push_back(uint8_t(value)); }

    uint16_t port() const { return port_; }
    const std::vector<uint8_t> &codes() const { return codes_; }
    void clear() { codes_.clear(); }

    // The section key of a port: "0x80".
    static std::string portKey(uint16_t port);
    // "F0 FE F1" as bytes; false when the text is not hex bytes separated by blanks.
    static bool parseCodes(const std::string &text, std::vector<uint8_t> &out);

    void save(Json &profile) const override;

  private:
    uint16_t port_;
    std::vector<uint8_t> codes_;
};

} // namespace sim
