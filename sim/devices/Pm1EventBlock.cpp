/*
 * Answers port accesses to the status, enable and release registers one byte at a time. read() and
 * write() turn the port into an offset from base_ and go lowest byte first, and readByte() and
 * writeByte() apply each register's own rule. Accesses to the release register are also logged
 * with the clock's time.
 */
#include "sim/devices/Pm1EventBlock.h"

namespace sim {

// The limit on the base keeps the release register, 0x30 above it, a valid 16-bit port: the
// highest base is 0xFFCF.
Pm1EventBlock::Pm1EventBlock(const ProfileNode &section, Clock &clock)
    : clock_(clock), base_(uint16_t(section.numberOr("eventBlock", kDefaultBase, 0xFFFF - kReleaseOffset))),
      status_(uint16_t(section.numberOr("status", kDefaultStatus, 0xFFFF))),
      enable_(uint16_t(section.numberOr("enable", kDefaultEnable, 0xFFFF)))
{
}

uint8_t Pm1EventBlock::readByte(uint16_t offset)
{
    switch (offset) {
    case kStatusOffset:
    case kStatusOffset + 1:
        return uint8_t(status_ >> (8 * (offset - kStatusOffset)));
    case kEnableOffset:
    case kEnableOffset + 1:
        return uint8_t(enable_ >> (8 * (offset - kEnableOffset)));
    case kReleaseOffset: {
        // The release bit is a command: it starts the firmware's release handling and reads 0.
        uint8_t value = releaseRegister_;
        releaseAccesses_.push_back({clock_.now(), false, value});
        return value;
    }
    default:
        return kFloatingBus;
    }
}

void Pm1EventBlock::writeByte(uint16_t offset, uint8_t value)
{
    switch (offset) {
    case kStatusOffset:
    case kStatusOffset + 1:
        // Only the addressed byte can change: 0x20 at offset 0 clears bit 5, 0x01 at offset 1
        // clears bit 8.
        status_ &= uint16_t(~(uint16_t(value) << (8 * (offset - kStatusOffset))));
        break;
    case kEnableOffset:
    case kEnableOffset + 1: {
        unsigned shift = 8 * (offset - kEnableOffset);
        enable_ = uint16_t((enable_ & ~(0xFFu << shift)) | (unsigned(value) << shift));
        break;
    }
    case kReleaseOffset:
        // The log below keeps the whole byte, the register drops bit 7: 0x85 is stored as 0x05.
        releaseRegister_ = value & uint8_t(~kReleaseBit);
        releaseAccesses_.push_back({clock_.now(), true, value});
        break;
    default:
        // Returning here keeps writes outside the registers from the observer.
        return;
    }
    if (observer_)
        observer_(offset, value);
}

// A wide access walks the following ports a byte at a time; bytes past the registers float.
uint32_t Pm1EventBlock::read(uint16_t port, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++)
        value |= uint32_t(readByte(uint16_t(port - base_ + i))) << (8 * i);
    return value;
}

void Pm1EventBlock::write(uint16_t port, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; i++)
        writeByte(uint16_t(port - base_ + i), uint8_t(value >> (8 * i)));
}

} // namespace sim
