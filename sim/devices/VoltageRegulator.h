// The regulator of the processor's core and graphics rails, at SMBus address 0x20, as the output
// voltages its registers make. Each rail has its own registers (core / graphics):
//
//   0x1D / 0x39  mode 1: bit 6 the regulator's configured mode, set = voltage-identifier mode (it is
//                fixed when the board is built: a write keeps it), bit 4 set = the identifier
//                register drives the output, clear = the output follows the processor's request on
//                its voltage bus
//   0x1E / 0x3A  mode 2: bit 5 set = the offset registers are added to the output
//   0x14 / 0x32  voltage identifier: 71 is 600 mV, each step 5 mV; 0 turns the output off
//   0x07-0x0A / 0x2B, 0x2C   offset, 8-bit two's complement in 5 mV steps; the regulator adds the
//                first (0x07 / 0x2B), the others are its further load states' copies
//
//   0x0D / 0x2E  load-line calibration code: the high nibble sets the rail's load-line resistance in
//                0.1 mOhm steps (0xEE 1.4 mOhm, the steepest, down to 0x00, a flat line); the output
//                droops by the load current times that resistance. 0x0E is the core code's copy for
//                the regulator's second control loop and changes nothing here.
//
// The power phase settings are plain storage: registers 0x01-0x06, 0x0B and 0x0C, bit 5 of the core
// mode 1 and bit 4 of the core mode 2 (set in the Extreme mode); they do not change a voltage.
//
// The load current of each rail is 0 (no load) until a test or a tool sets it; without load no rail
// droops.
//
// The processor's request on the SVID bus is a voltage identifier of the same code as the identifier
// registers (5 mV steps, 250 mV to 1520 mV): what the cores or the graphics ask for under load, moved
// by the voltage offset the processor has in force (OcMailbox.h). A rail whose output follows the
// processor follows a change of the request at once, in either mode: in identifier mode the
// identifier register takes the request's identifier, so that it reads what the rail is asked for;
// in offset mode the identifier registers stay as they are and the regulator's own offset (when in
// use) adds to the request, so that the two offsets add. A rail driven by its identifier register
// ignores the request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "sim/devices/SmbusDevice.h"

namespace sim {

class VoltageRegulator {
  public:
    static constexpr uint8_t kAddress = 0x20;
    // The board component: board.find<VoltageRegulator>(VoltageRegulator::kComponentName).
    static constexpr const char *kComponentName = "core-regulator";

    static constexpr uint8_t kIdentifierMode = 0x40;   // mode 1
    static constexpr uint8_t kIdentifierOutput = 0x10; // mode 1
    static constexpr uint8_t kOffsetsInUse = 0x20;     // mode 2
    static constexpr int kIdentifierOf600mV = 71;
    static constexpr int kStepMillivolts = 5;

    enum class Rail { Core, Graphics };
    static constexpr Rail kRails[] = {Rail::Core, Rail::Graphics};

    struct Registers {
        uint8_t mode1;
        uint8_t mode2;
        uint8_t identifier;
        uint8_t firstOffset;
        uint8_t loadLine;
    };
    static constexpr Registers registersOf(Rail rail)
    {
        return rail == Rail::Core ? Registers{0x1D, 0x1E, 0x14, 0x07, 0x0D}
                                  : Registers{0x39, 0x3A, 0x32, 0x2B, 0x2E};
    }
    static const char *nameOf(Rail rail) { return rail == Rail::Core ? "core" : "graphics"; }

    // What the processor asks for on its voltage bus under load, which the output follows when the
    // identifier register does not drive it.
    static constexpr int kDefaultCoreRequestMillivolts = 1200;
    static constexpr int kDefaultGraphicsRequestMillivolts = 1100;

    // Over the device at 0x20, whose mode 1 registers it makes keep their mode bit.
    explicit VoltageRegulator(SmbusDevice &device);
    VoltageRegulator(const VoltageRegulator &) = delete;
    VoltageRegulator &operator=(const VoltageRegulator &) = delete;

    const SmbusDevice &device() const { return device_; }

    bool identifierMode(Rail rail) const { return (reg(registersOf(rail).mode1) & kIdentifierMode) != 0; }
    bool identifierDrivesOutput(Rail rail) const
    {
        return (reg(registersOf(rail).mode1) & kIdentifierOutput) != 0;
    }
    bool offsetsInUse(Rail rail) const { return (reg(registersOf(rail).mode2) & kOffsetsInUse) != 0; }
    uint8_t identifier(Rail rail) const { return reg(registersOf(rail).identifier); }
    // The offset the regulator adds when the offset registers are in use, in steps.
    int offsetSteps(Rail rail) const { return int8_t(reg(registersOf(rail).firstOffset)); }

    // The voltage of an identifier: 0 for 0 (off), else 600 mV + 5 mV a step from 71.
    static int identifierMillivolts(uint8_t identifier);
    // The identifier nearest to a voltage the processor asks for, from 1 (250 mV) to 255 (1520 mV);
    // a voltage halfway between two identifiers takes the higher.
    static uint8_t requestIdentifier(int microvolts);

    uint8_t loadLineCode(Rail rail) const { return reg(registersOf(rail).loadLine); }
    // The load-line resistance a code sets, in micro-ohms: 100 for each unit of its high nibble.
    static int loadLineMicroohms(uint8_t code);

    // The current the rail delivers, in milliamperes (never below 0), and the droop it makes across
    // the load line, in millivolts, rounded to the nearest.
    int loadCurrentMilliamps(Rail rail) const { return load_[index(rail)]; }
    void setLoadCurrentMilliamps(Rail rail, int milliamps) { load_[index(rail)] = std::max(milliamps, 0); }
    int droopMillivolts(Rail rail) const;

    int processorRequestMillivolts(Rail rail) const { return request_[index(rail)]; }
    // The request as the board is built with it: no register changes, no listener called.
    void setProcessorRequestMillivolts(Rail rail, int millivolts) { request_[index(rail)] = millivolts; }
    // A request arriving on the bus: when it differs from the last, the rail follows it as the header
    // says, and the request listener hears how far the output moved.
    void receiveProcessorRequest(Rail rail, int millivolts);

    // The rail's output now, less the droop under its load; never below 0.
    int voltageMillivolts(Rail rail) const;

    // Called with the rail's output after a write over the bus to one of its registers (mode,
    // identifier, offsets: 0x07-0x0A for the core rail, 0x2B/0x2C for graphics, load line); the board's
    // hardware monitor reads the core rail.
    using OutputListener = std::function<void(Rail rail, int millivolts)>;
    void setOutputListener(OutputListener listener) { listener_ = std::move(listener); }
    // Called with how far the rail's output moved (not 0) after a change of the processor's request.
    using RequestListener = std::function<void(Rail rail, int outputChangeMillivolts)>;
    void setRequestListener(RequestListener listener) { requestListener_ = std::move(listener); }

  private:
    static std::size_t index(Rail rail) { return rail == Rail::Core ? 0 : 1; }
    uint8_t reg(uint8_t number) const { return device_.registerValue(number); }

    SmbusDevice &device_;
    static bool isRegisterOf(Rail rail, uint8_t reg);

    OutputListener listener_;
    RequestListener requestListener_;
    int request_[2] = {kDefaultCoreRequestMillivolts, kDefaultGraphicsRequestMillivolts};
    int load_[2] = {0, 0};
};

} // namespace sim
