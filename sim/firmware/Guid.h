// A UEFI vendor GUID. Firmware keeps it as 16 bytes in the EFI_GUID layout: the first three groups of
// the registry text ("8BE4DF61-93CA-11D2-AA0D-00E098032B8C") are a 32-bit and two 16-bit numbers
// stored little-endian, the last two groups are eight bytes in text order. The text form and the
// memory form meet only here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

class Guid {
  public:
    static constexpr std::size_t kSize = 16;
    static constexpr const char *kTextForm = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";

    Guid() = default;
    explicit Guid(const std::array<uint8_t, kSize> &bytes) : bytes_(bytes) {}

    // The registry text, hex digits in either case, with or without surrounding braces.
    static std::optional<Guid> parse(std::string_view text);
    static Guid fromBytes(std::span<const uint8_t, kSize> bytes);

    // Upper-case registry text without braces.
    std::string text() const;
    const std::array<uint8_t, kSize> &bytes() const { return bytes_; }

    bool operator==(const Guid &) const = default;

  private:
    std::array<uint8_t, kSize> bytes_{};
};

} // namespace sim
