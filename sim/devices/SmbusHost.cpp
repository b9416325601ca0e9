/*
 * Models the SMBus host controller's I/O registers and carries byte-data transfers to the attached
 * devices. A start bit written to host control makes start() capture the request and schedule
 * finish() on the clock, which asks the device for its outcome, moves the byte and updates the
 * status. The in-use flag in the same status byte arbitrates between software and a simulated
 * other agent. Misuse by software is recorded as a violation.
 */
#include "sim/devices/SmbusHost.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

namespace {

uint8_t failureStatus(SmbusDevice::Failure failure)
{
    switch (failure) {
    case SmbusDevice::Failure::None:
        return SmbusHost::kCompleted;
    case SmbusDevice::Failure::Nak:
        return SmbusHost::kDeviceError;
    case SmbusDevice::Failure::BusCollision:
        return SmbusHost::kBusCollision;
    case SmbusDevice::Failure::Failed:
        return SmbusHost::kFailed;
    }
    return SmbusHost::kFailed;
}

// A missing key gives 0, which the constructor takes as no hold at all.
SmbusHost::Hold holdFromProfile(const ProfileNode &section)
{
    const std::string key = "busyMs";
    if (!section.has(key))
        return 0;
    ProfileNode busy = section[key];
    if (busy.json().is_string() && busy.string() == "forever")
        return SmbusHost::kForever;
    const Json &value = busy.json();
    uint64_t parsed = 0;
    // Accepts a non-negative integer, held signed or unsigned, or text that parses as one; a
    // negative or fractional number gets the error that names both choices.
    bool count = value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0) ||
                 (value.is_string() && parseProfileNumber(value.get<std::string>(), parsed));
    if (!count)
        busy.fail("a number of milliseconds or \"forever\"");
    return uint32_t(busy.number(UINT32_MAX));
}

} // namespace

SmbusHost::SmbusHost(const ProfileNode &section, uint16_t ioBase, Clock &clock)
    : ioBase_(ioBase), clock_(clock)
{
    transferMicroseconds_ =
        section.numberOr("transferMicroseconds", kDefaultTransferMicroseconds, UINT32_MAX);
    Hold hold = holdFromProfile(section);
    // Compared with 0 and not tested for being set, since a hold without a time limit must take
    // the flag too.
    if (hold != Hold(0))
        holdInUse(hold);
}

// Both timer callbacks capture this, so neither may stay scheduled once the host is gone.
SmbusHost::~SmbusHost()
{
    if (holdTimer_)
        clock_.cancel(*holdTimer_);
    if (transferTimer_)
        clock_.cancel(*transferTimer_);
}

std::string SmbusHost::deviceComponentName(uint8_t address)
{
    return fmt::format("smbus-device-0x{:02X}", address);
}

void SmbusHost::attach(SmbusDevice &device)
{
    if (devices_.count(device.address()) != 0)
        throw BoardError(fmt::format("{} and {} both answer at SMBus address 0x{:02X}",
                                     devices_[device.address()]->name(), device.name(), device.address()));
    // Only the pointer is kept, so the device must stay alive while the host can reach it.
    devices_[device.address()] = &device;
}

SmbusDevice *SmbusHost::device(uint8_t address) const
{
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second;
}

void SmbusHost::holdInUse(Hold hold)
{
    if (inUse())
        throw BoardError("another agent cannot take the SMBus in-use flag: it is set already");
    status_ |= kInUse;
    otherAgentHolds_ = true;
    // Without a time limit no timer is set, and the claim lasts until endHold() or a write that
    // clears the flag.
    if (hold)
        holdTimer_ = clock_.scheduleAfter(uint64_t(*hold) * Clock::kMicrosecondsPerMs, [this] {
            // Forgotten first, so that endHold() does not cancel the timer that is just firing.
            holdTimer_.reset();
            endHold();
        });
}

void SmbusHost::endHold()
{
    // The flag may since belong to a reader that claimed it, so it is cleared only while the other
    // agent still holds it.
    if (!otherAgentHolds_)
        return;
    otherAgentHolds_ = false;
    status_ &= uint8_t(~kInUse);
    if (holdTimer_) {
        clock_.cancel(*holdTimer_);
        holdTimer_.reset();
    }
}

void SmbusHost::violation(const std::string &note)
{
    violations_.push_back(fmt::format("at {} us: {}", clock_.now(), note));
}

uint8_t SmbusHost::readByte(uint16_t offset)
{
    switch (offset) {
    case kHostStatus: {
        // The reader that finds the flag clear has claimed the controller.
        uint8_t value = status_;
        // Reading has a side effect: the first read returns the flag clear and sets it, the next
        // returns it set. A read that only polls for completion claims it as well.
        status_ |= kInUse;
        return value;
    }
    case kHostControl:
        return uint8_t(registers_[kHostControl] & ~kStart);
    default:
        return offset < kIoLength ? registers_[offset] : kFloatingBus;
    }
}

void SmbusHost::writeByte(uint16_t offset, uint8_t value)
{
    switch (offset) {
    case kHostStatus:
        if ((value & kInUse) != 0 && otherAgentHolds_) {
            // The other agent's claim is gone; when its time ends it has nothing left to clear.
            otherAgentHolds_ = false;
            if (holdTimer_) {
                clock_.cancel(*holdTimer_);
                holdTimer_.reset();
            }
        }
        // Bits outside the mask ignore the write; those inside are cleared by a one.
        status_ &= uint8_t(~(value & kWriteOneToClear));
        return;
    case kHostControl:
        // Stored before start() runs, because start() takes the protocol from this register. The
        // start bit itself is not kept.
        registers_[kHostControl] = uint8_t(value & ~kStart);
        if ((value & kStart) != 0)
            start();
        return;
    default:
        if (offset < kIoLength)
            registers_[offset] = value;
        return;
    }
}

void SmbusHost::start()
{
    // The running transfer works from its own copy, so the control value just stored does not
    // affect it.
    if (busy()) {
        violation("start written while a transfer runs; the controller ignores it");
        return;
    }
    // Only noted; the transfer still goes ahead.
    if (!inUse())
        violation("transfer started without the in-use flag claimed");
    // The controller works from what the registers held at the start; later writes do not reach
    // the bus.
    uint8_t slave = registers_[kTransmitSlaveAddress];
    SmbusDevice::Direction direction =
        (slave & kReadBit) != 0 ? SmbusDevice::Direction::Read : SmbusDevice::Direction::Write;
    uint8_t data = direction == SmbusDevice::Direction::Write ? registers_[kHostData0] : 0;
    // The address sits above the lowest bit, so 0x20 in the slave register reaches device 0x10.
    // The time of 0 is replaced in finish().
    SmbusDevice::Transfer transfer{0, uint8_t(slave >> 1), registers_[kHostCommand], direction, data};
    uint8_t protocol = registers_[kHostControl] & kProtocolMask;
    status_ |= kHostBusy;
    transferTimer_ = clock_.scheduleAfter(transferMicroseconds_, [this, transfer, protocol] {
        transferTimer_.reset();
        finish(transfer, protocol);
    });
}

void SmbusHost::finish(SmbusDevice::Transfer transfer, uint8_t protocol)
{
    transfer.time = clock_.now();
    uint8_t outcome;
    SmbusDevice *target = device(transfer.address);
    // Checked before the device is asked, so an unsupported protocol does not use up a pending
    // one-time failure.
    if (protocol != kProtocolByteData) {
        violation(fmt::format("protocol 0x{:02X} in host control; only byte data (0x{:02X}) is carried",
                              protocol, kProtocolByteData));
        outcome = kFailed;
    } else if (target == nullptr) {
        outcome = kDeviceError;
    } else {
        // This call counts down towards a one-time failure, so it must happen once per transfer.
        outcome = failureStatus(target->takeTransferFailure());
    }

    // Only a completed transfer reaches the device's registers; after a failed read the host's
    // data register keeps its earlier value.
    if (outcome == kCompleted) {
        if (transfer.direction == SmbusDevice::Direction::Read) {
            transfer.data = target->readByteData(transfer.command, transfer.time);
            registers_[kHostData0] = transfer.data;
        } else {
            target->writeByteData(transfer.command, transfer.data, transfer.time);
        }
    } else if (transfer.direction == SmbusDevice::Direction::Read) {
        transfer.data = 0;
    }
    // Set after the device's filter and observer have run, which therefore still see the
    // controller busy. The in-use flag and earlier outcome bits stay until software clears them.
    status_ = uint8_t((status_ & ~kHostBusy) | outcome);
    // Failed transfers are listed here too, unlike in the device's own log.
    transactions_.push_back({transfer, outcome});
}

// A wide access walks the following ports a byte at a time, as the controller's byte registers
// decode it.
uint32_t SmbusHost::read(uint16_t port, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++)
        value |= uint32_t(readByte(uint16_t(port - ioBase_ + i))) << (8 * i);
    return value;
}

// Lower ports come first, so a start bit takes effect before the higher bytes of the same access
// are stored.
void SmbusHost::write(uint16_t port, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; i++)
        writeByte(uint16_t(port - ioBase_ + i), uint8_t(value >> (8 * i)));
}

// Updates the registers of devices the profile already lists; an attached device without an entry
// is not added.
void SmbusHost::save(Json &profile) const
{
    if (!profile.contains("smbus") || !profile["smbus"].is_object() || !profile["smbus"].contains("devices"))
        return;
    Json &entries = profile["smbus"]["devices"];
    if (!entries.is_array())
        return;
    for (Json &entry : entries) {
        // The entries were checked when the board was built; one this cannot read is left alone.
        if (!entry.is_object() || !entry.contains("address"))
            continue;
        const Json &given = entry["address"];
        uint64_t address = 0;
        if (given.is_number_unsigned())
            address = given.get<uint64_t>();
        else if (!given.is_string() || !parseProfileNumber(given.get<std::string>(), address))
            continue;
        // Checked before the cast to a byte, which would turn 0x110 into 0x10 and match the wrong
        // device.
        if (address > SmbusDevice::kLastAddress)
            continue;
        // Replaces the whole object, so a register that is now 0 disappears from the entry.
        if (const SmbusDevice *d = device(uint8_t(address)))
            entry["registers"] = d->registersToProfile();
    }
}

} // namespace sim
