#include "sim/devices/SuperIo.h"

#include "sim/firmware/GlobalLockFirmware.h"

namespace sim {

namespace {

// The logical devices' registers, each listed by the function that owns it.
superio::ConfigSpace::DeviceTables logicalDevices()
{
    superio::ConfigSpace::DeviceTables tables;
    superio::GpioDevice::addRegisters(tables);
    superio::Watchdog::addRegisters(tables);
    superio::HardwareMonitor::addRegisters(tables);
    superio::FanController::addRegisters(tables);
    return tables;
}

bool isConfigPort(uint16_t port)
{
    return port == SuperIo::kConfigIndexPort || port == SuperIo::kConfigDataPort;
}

} // namespace

SuperIo::SuperIo(const ProfileNode &section, Clock &clock)
    : clock_(clock), config_(logicalDevices(), violations_), watchdog_(config_, clock, [this] {
          if (resetLine_)
              resetLine_();
          else
              powerOnReset();
      })
{
    config_.setWriteObserver([this](uint8_t device, uint8_t index) { onConfigWrite(device, index); });
    monitor_.attachTachometers([this](Fan fan) { return fans_.rpm(fan); });
    readProfile(section);
}

SuperIo::~SuperIo()
{
    watchdog_.stop();
    if (watcher_)
        clock_.unwatch(*watcher_);
}

// The parts in the order the section has always been read, so that of two bad values the same one
// is reported; the registers before the watchdog, which goes on from them.
void SuperIo::readProfile(const ProfileNode &section)
{
    firmwareShares_ = section.booleanOr("firmwareSharesChip", true);
    fans_.readHeaders(section);
    gpio_.readProfile(section);
    monitor_.readTemperatures(section);
    fans_.readFans(section);
    monitor_.readVoltages(section);
    if (section.has("registers")) {
        ProfileNode registers = section["registers"];
        config_.restore(registers);
        monitor_.restore(registers);
    }
    watchdog_.readProfile(section);
}

// A pin's direction, level or group may have changed the fan headers' mode; the watchdog acts on
// its own registers.
void SuperIo::onConfigWrite(uint8_t device, uint8_t index)
{
    fans_.updateSensePads();
    watchdog_.onConfigWrite(device, index);
}

void SuperIo::attachFirmware(GlobalLockFirmware &lock)
{
    lock_ = &lock;
    // The watcher reads lock_ each time it runs, so attaching another lock only needs the pointer
    // replaced; a second watcher would run the firmware's cycle twice.
    if (watcher_)
        return;
    watcher_ = clock_.watch([this] {
        if (firmwareShares_ && lock_ != nullptr && lock_->state() == GlobalLockFirmware::State::Holding)
            firmwareCycle();
    });
}

// One cycle of the firmware's fan-control code, which uses the chip's ports as any driver does and
// leaves them as its cycle ends: configuration mode left, its own device selected, the monitor on
// bank 0 with the bank-select register indexed.
void SuperIo::firmwareCycle()
{
    config_.foreignRead(superio::HardwareMonitor::kDevice, superio::HardwareMonitor::kBaseHigh);
    monitor_.foreignSelectFirstBank();
    firmwareCycles_++;
}

// A wide access covers the following ports a byte at a time, as the bus splits it; a byte beyond
// the chip's ports floats.
uint32_t SuperIo::read(uint16_t port, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++) {
        uint16_t p = uint16_t(port + i);
        uint8_t byte = isConfigPort(p)                        ? config_.readPort(p)
                       : superio::HardwareMonitor::decodes(p) ? monitor_.readPort(p)
                                                              : RegisterBank::kFloatingBus;
        value |= uint32_t(byte) << (8 * i);
    }
    return value;
}

void SuperIo::write(uint16_t port, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; i++) {
        uint16_t p = uint16_t(port + i);
        uint8_t byte = uint8_t(value >> (8 * i));
        if (isConfigPort(p))
            config_.writePort(p, byte);
        else if (superio::HardwareMonitor::decodes(p))
            monitor_.writePort(p, byte);
    }
}

std::optional<uint64_t> SuperIo::readMsr(uint32_t msr)
{
    if (msr != kPerfStatusMsr)
        return std::nullopt;
    return monitor_.perfStatus();
}

bool SuperIo::writeMsr(uint32_t msr, uint64_t value)
{
    (void)msr;
    (void)value;
    return false; // IA32_PERF_STATUS is read-only
}

void SuperIo::powerOnReset()
{
    watchdog_.stop();
    config_.reset();
    monitor_.reset();
    fans_.updateSensePads();
}

void SuperIo::save(Json &profile) const
{
    Json &section = profile[kSection];
    section["present"] = true;
    section["firmwareSharesChip"] = firmwareShares_;
    fans_.saveHeaders(section);
    gpio_.save(section);
    monitor_.saveTemperatures(section);
    fans_.saveFans(section);
    monitor_.saveVoltages(section);
    Json registers = Json::object();
    config_.save(registers);
    monitor_.save(registers);
    if (registers.empty())
        section.erase("registers");
    else
        section["registers"] = std::move(registers);
    watchdog_.save(section);
}

} // namespace sim
