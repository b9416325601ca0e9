/*
 * Works out the output voltage of two power rails from the register bytes of an SMBus device; no
 * voltage is stored, it is computed on each call. A bus write passes the constructor's filter, and
 * its observer then reports the affected rail's new output. A processor request takes another
 * path: it is remembered, may rewrite the identifier register, and the listener hears only the
 * difference. Both paths end in voltageMillivolts(), which picks a base voltage, adds the offset
 * and subtracts the droop.
 */
#include "sim/devices/VoltageRegulator.h"

#include <algorithm>

namespace sim {

VoltageRegulator::VoltageRegulator(SmbusDevice &device) : device_(device)
{
    // Bit 6 comes from the current byte and the rest from the written one: writing 0x00 over 0x50
    // stores 0x40.
    device_.setWriteFilter([](uint8_t reg, uint8_t current, uint8_t written) -> uint8_t {
        for (Rail rail : kRails) {
            if (reg == registersOf(rail).mode1)
                return uint8_t((written & ~kIdentifierMode) | (current & kIdentifierMode));
        }
        return written;
    });
    // A rail settles at what its registers now make once one of them is written.
    device_.setWriteObserver([this](uint8_t reg) {
        for (Rail rail : kRails) {
            if (listener_ && isRegisterOf(rail, reg))
                listener_(rail, voltageMillivolts(rail));
        }
    });
}

bool VoltageRegulator::isRegisterOf(Rail rail, uint8_t reg)
{
    const Registers r = registersOf(rail);
    const uint8_t lastOffset = rail == Rail::Core ? uint8_t(r.firstOffset + 3) : uint8_t(r.firstOffset + 1);
    return reg == r.mode1 || reg == r.mode2 || reg == r.identifier || reg == r.loadLine ||
           (reg >= r.firstOffset && reg <= lastOffset);
}

int VoltageRegulator::identifierMillivolts(uint8_t identifier)
{
    if (identifier == 0)
        return 0;
    return 600 + (int(identifier) - kIdentifierOf600mV) * kStepMillivolts;
}

uint8_t VoltageRegulator::requestIdentifier(int microvolts)
{
    constexpr int kStepMicrovolts = kStepMillivolts * 1000;
    const int fromLowest = microvolts - identifierMillivolts(1) * 1000;
    if (fromLowest <= 0)
        return 1;
    // Adding half a step before dividing rounds to the nearest: 1200000 uV is 950000 above the
    // lowest, so 190 steps and identifier 191. The cap at 255 must come before the narrowing,
    // which would wrap.
    return uint8_t(std::min(1 + (fromLowest + kStepMicrovolts / 2) / kStepMicrovolts, 255));
}

void VoltageRegulator::receiveProcessorRequest(Rail rail, int millivolts)
{
    if (millivolts == request_[index(rail)])
        return;
    // Must be read before the request and the register change, or the difference below would lose
    // the movement.
    const int before = voltageMillivolts(rail);
    request_[index(rail)] = millivolts;
    if (identifierMode(rail) && !identifierDrivesOutput(rail))
        device_.setRegister(registersOf(rail).identifier, requestIdentifier(millivolts * 1000));
    const int change = voltageMillivolts(rail) - before;
    if (change != 0 && requestListener_)
        requestListener_(rail, change);
}

int VoltageRegulator::loadLineMicroohms(uint8_t code)
{
    return (code >> 4) * 100;
}

int VoltageRegulator::droopMillivolts(Rail rail) const
{
    // mA x uOhm = nV.
    const int64_t nanovolts = int64_t(loadCurrentMilliamps(rail)) * loadLineMicroohms(loadLineCode(rail));
    return int((nanovolts + 500000) / 1000000);
}

int VoltageRegulator::voltageMillivolts(Rail rail) const
{
    int millivolts;
    if (identifierDrivesOutput(rail)) {
        // Off wins over the offset: returning here keeps a positive offset from raising a rail
        // that is switched off.
        if (identifier(rail) == 0)
            return 0;
        millivolts = identifierMillivolts(identifier(rail));
    } else {
        millivolts = processorRequestMillivolts(rail);
    }
    if (offsetsInUse(rail))
        millivolts += offsetSteps(rail) * kStepMillivolts;
    millivolts -= droopMillivolts(rail);
    return std::max(millivolts, 0);
}

} // namespace sim
