// The PCH's general-purpose pads as their configuration registers appear in the PCH sideband window
// (0xE0000000 on this board). Each GPIO community answers in the 64 KiB block of its port id
// (sideband base + port id << 16); a pad's 16 bytes of configuration registers lie at its group's
// pad configuration offset + pad number * 16 within that block.
//
// In the first configuration double word (DW0): bit 0 output level, bit 1 input level, bit 8 output
// disable, bit 9 input disable. The input level is what the board drives onto the pad: it is
// read-only to software and follows driveInput(). Every other bit of DW0, DW1 and the pad's two
// further double words holds what was last written, so direction, output level and pad mode read
// back as set. Bytes of a community block outside the pads' registers read 0 and ignore writes.
// Read-only bits are put back when a store could have changed them (MmioDevice::settle: a mapping
// closes, or a write through the C++ interface).
//
// Pad identifier: bits 23-16 the group, bits 7-0 the pad within it; the other bits are ignored for
// addressing (the board's pads carry 0x08 in bits 31-24).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/core/MmioDevice.h"
#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class PchGpio : public Persistent {
  public:
    static constexpr const char *kSection = "pchGpio";
    // The board component: board.component<PchGpio>(PchGpio::kComponentName).
    static constexpr const char *kComponentName = "pch-gpio";

    static constexpr uint64_t kDefaultSidebandBase = 0xE0000000;
    static constexpr uint64_t kPortWindow = 0x10000;
    static constexpr uint64_t kPadConfigLength = 16;

    static constexpr uint32_t kOutputLevel = 1u << 0;
    static constexpr uint32_t kInputLevel = 1u << 1;
    static constexpr uint32_t kOutputDisable = 1u << 8;
    static constexpr uint32_t kInputDisable = 1u << 9;
    // An unconnected pad after reset: GPIO mode with both buffers off.
    static constexpr uint32_t kResetDw0 = kOutputDisable | kInputDisable;
    static constexpr uint32_t kResetDw1 = 0;

    struct Group {
        uint8_t portId;
        uint16_t padConfigOffset;
        uint8_t padCount;
    };

    // Indexed by the pad identifier's group; each community's groups follow one another.
    static constexpr std::array<Group, 20> kGroups{{
        {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27}, {0x6E, 0xC70, 8},
        {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24}, {0x6C, 0x700, 17}, {0x6B, 0x700, 9},
        {0x6B, 0x790, 16}, {0x6B, 0x890, 24}, {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23},
        {0x6A, 0x8F0, 15}, {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
    }};

    static constexpr unsigned groupOf(uint32_t pad) { return (pad >> 16) & 0xFF; }
    static constexpr unsigned numberOf(uint32_t pad) { return pad & 0xFF; }
    // Whether the identifier names a pad of the group table.
    static constexpr bool exists(uint32_t pad)
    {
        return groupOf(pad) < kGroups.size() && numberOf(pad) < kGroups[groupOf(pad)].padCount;
    }

    // One community's 64 KiB block of the sideband window.
    class Community : public MmioDevice {
      public:
        Community(PchGpio &gpio, uint8_t portId);

        uint8_t portId() const { return portId_; }
        std::span<uint8_t> bytes() override { return bytes_; }
        void settle(uint64_t offset, uint64_t length) override;

      private:
        friend class PchGpio;

        struct PadRange {
            uint64_t start;
            uint64_t end;
            std::size_t firstPad; // index into PchGpio::pads_
        };

        PchGpio &gpio_;
        uint8_t portId_;
        std::vector<uint8_t> bytes_;
        std::vector<PadRange> ranges_; // by start
    };

    // The "pchGpio" section: {"sidebandBase", "pads": {"<pad id>": {"name", "dw0", "dw1", "input"}}}.
    // A pad not listed has the reset configuration and a low input; "input" defaults to bit 1 of
    // "dw0" and must agree with it when both are given.
    explicit PchGpio(const ProfileNode &section);
    PchGpio(const PchGpio &) = delete;
    PchGpio &operator=(const PchGpio &) = delete;

    uint64_t sidebandBase() const { return sidebandBase_; }
    // In port id order; each is declared at communityBase().
    const std::vector<std::unique_ptr<Community>> &communities() const { return communities_; }
    uint64_t communityBase(const Community &community) const
    {
        return sidebandBase_ + uint64_t(community.portId()) * kPortWindow;
    }

    // The physical address of the pad's DW0. All pad operations throw BoardError for an identifier
    // that names no pad of the table.
    uint64_t padAddress(uint32_t pad) const;
    // The label the profile gave the pad ("" when none).
    const std::string &name(uint32_t pad) const;

    uint32_t dw0(uint32_t pad) const { return readDword(pad, 0); }
    uint32_t dw1(uint32_t pad) const { return readDword(pad, 4); }
    // Stores as the pad's registers take them: the input level stays the driven one.
    void writeDw0(uint32_t pad, uint32_t value) { writeDword(pad, 0, value); }
    void writeDw1(uint32_t pad, uint32_t value) { writeDword(pad, 4, value); }

    bool inputLevel(uint32_t pad) const;
    // The board drives the pad's input high or low; DW0 bit 1 shows it at once.
    void driveInput(uint32_t pad, bool high);

    // The pads' configuration goes back into "pchGpio.pads" when the board saves its profile: a
    // direction and level set by software last while the board keeps power, as the SMBus
    // regulators' settings do. A pad whose registers differ from its entry (or, without one, from
    // the reset configuration) gets the new "dw0" and "dw1"; the rest of the section is left as
    // written.
    void save(Json &profile) const override;

    bool outputLevel(uint32_t pad) const { return (dw0(pad) & kOutputLevel) != 0; }
    bool outputEnabled(uint32_t pad) const { return (dw0(pad) & kOutputDisable) == 0; }
    bool inputEnabled(uint32_t pad) const { return (dw0(pad) & kInputDisable) == 0; }

  private:
    struct Pad {
        Community *community;
        uint64_t offset; // of DW0 within the community's block
        bool input = false;
        std::string name;
    };

    std::size_t index(uint32_t pad) const;
    uint32_t readDword(uint32_t pad, unsigned at) const;
    void writeDword(uint32_t pad, unsigned at, uint32_t value);
    void applyInput(const Pad &pad);

    uint64_t sidebandBase_;
    std::vector<std::unique_ptr<Community>> communities_;
    std::vector<Pad> pads_;                            // in group, then pad order
    std::array<std::size_t, kGroups.size()> firstPad_; // index of each group's pad 0
};

} // namespace sim
