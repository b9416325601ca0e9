/*
 * Builds an SMBus device from its profile entry, serves byte transfers from its register array and
 * turns the registers back into profile form. Transfers do not look at the configured failure
 * here: the caller settles that first and calls only for one that succeeds.
 */
#include "sim/devices/SmbusDevice.h"

#include <utility>

#include <fmt/format.h>

namespace sim {

namespace {

struct FailureName {
    const char *name;
    SmbusDevice::Failure failure;
};

constexpr FailureName kFailureNames[] = {
    {"nak", SmbusDevice::Failure::Nak},
    {"busCollision", SmbusDevice::Failure::BusCollision},
    {"failed", SmbusDevice::Failure::Failed},
};

// Other JSON types and unknown words both end in fail(), which must not return because no value
// follows it.
SmbusDevice::Failure failureFromProfile(const ProfileNode &node)
{
    if (node.json().is_string()) {
        for (const FailureName &f : kFailureNames) {
            if (node.string() == f.name)
                return f.failure;
        }
    }
    node.fail("\"nak\", \"busCollision\" or \"failed\"");
}

} // namespace

SmbusDevice::SmbusDevice(uint8_t address, std::string name) : address_(address), name_(std::move(name)) {}

uint8_t SmbusDevice::addressFromProfile(const ProfileNode &entry)
{
    return uint8_t(entry["address"].number(kLastAddress));
}

// address_ is declared before name_, so the default label can already use it.
SmbusDevice::SmbusDevice(const ProfileNode &entry)
    : address_(addressFromProfile(entry)),
      name_(entry.has("name") ? entry["name"].string() : fmt::format("SMBus device 0x{:02X}", address_))
{
    if (entry.has("registers")) {
        for (const auto &[key, value] : entry["registers"].members())
            registers_[entry["registers"].numberFromKey(key, 0xFF)] = uint8_t(value.number(0xFF));
    }
    if (entry.has("fail"))
        failure_ = failureFromProfile(entry["fail"]);
}

uint8_t SmbusDevice::readByteData(uint8_t command, uint64_t time)
{
    uint8_t data = registers_[command];
    transfers_.add({time, address_, command, Direction::Read, data});
    return data;
}

void SmbusDevice::writeByteData(uint8_t command, uint8_t data, uint64_t time)
{
    // The filter decides what is stored, while the log keeps the byte sent on the bus.
    registers_[command] = writeFilter_ ? writeFilter_(command, registers_[command], data) : data;
    transfers_.add({time, address_, command, Direction::Write, data});
    // Runs last, so the observer finds the new value in the register.
    if (writeObserver_)
        writeObserver_(command);
}

Json SmbusDevice::registersToProfile() const
{
    Json out = Json::object();
    for (std::size_t reg = 0; reg < kRegisterCount; reg++) {
        // Zero registers can be left out because the constructor starts them at 0.
        if (registers_[reg] != 0)
            out[fmt::format("0x{:02X}", reg)] = fmt::format("0x{:02X}", registers_[reg]);
    }
    return out;
}

} // namespace sim
