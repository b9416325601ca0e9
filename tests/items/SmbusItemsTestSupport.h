// What the external voltage and PMIC item tests share: the SMBus devices and the regulator models of
// the board the CPU group was built on, and the traffic the items sent.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/items/CpuItemsTestSupport.h"

#include "sim/devices/Ddr5Pmic.h"
#include "sim/devices/PadRails.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/RailRegulator.h"
#include "sim/devices/SmbusDevice.h"
#include "sim/devices/SmbusHost.h"
#include "sim/devices/VoltageRegulator.h"

namespace smbustest {

inline sim::SmbusHost &host()
{
    return cputest::board().component<sim::SmbusHost>(sim::SmbusHost::kComponentName);
}

inline sim::SmbusDevice &device(uint8_t address)
{
    sim::SmbusDevice *d = host().device(address);
    if (d == nullptr)
        throw std::runtime_error("no SMBus device at " + std::to_string(address));
    return *d;
}

inline uint8_t reg(uint8_t address, uint8_t number)
{
    return device(address).registerValue(number);
}

inline void setReg(uint8_t address, uint8_t number, uint8_t value)
{
    device(address).setRegister(number, value);
}

// The registers written over the bus since the log was cleared, as "address:register=value";
// with `completedOnly` only the writes that reached their register.
inline std::vector<std::string> writes(bool completedOnly = false)
{
    std::vector<std::string> out;
    for (const sim::SmbusHost::Transaction &t : host().transactions()) {
        if (completedOnly && t.outcome != sim::SmbusHost::kCompleted)
            continue;
        if (t.transfer.direction == sim::SmbusDevice::Direction::Write) {
            char text[32];
            std::snprintf(text, sizeof text, "%02X:%02X=%02X", t.transfer.address, t.transfer.command,
                          t.transfer.data);
            out.emplace_back(text);
        }
    }
    return out;
}

inline sim::VoltageRegulator &regulator()
{
    return cputest::board().component<sim::VoltageRegulator>(sim::VoltageRegulator::kComponentName);
}

// One of the shipped board profiles, in place of the default.
inline void useProfileFile(sim::Json &profile, const char *name)
{
    std::ifstream in(std::string(ZL_SIM_PROFILE_DIR) + "/" + name);
    profile = sim::Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline uint32_t ocmrField(uint32_t offset, unsigned size)
{
    return uint32_t(cputest::variable(cputest::kSettings).readField(offset, size).value());
}

class SmbusItems : public cputest::CpuItems {
  protected:
    void buildOn(const Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        build(edit, onBoard);
        host().clearTransactions();
    }
};

} // namespace smbustest
