// The processor package's running-average power limit registers:
//   0x606  power unit (read-only): bits 3:0 the power unit exponent PU (limits in 1/2^PU W), bits
//          12:8 the energy status unit exponent ESU (energy in 1/2^ESU J), bits 19:16 the time unit
//          exponent (1/2^TU s)
//   0x610  package power limit: bits 14:0 PL1, bit 15 PL1 enable, bits 46:32 PL2, bit 47 PL2
//          enable, and the clamp, time-window and lock bits; the whole register is kept as written
//   0x611  package energy status (read-only): bits 31:0 the energy the package has used, in
//          1/2^ESU J; the counter wraps at 2^32 as the processor's does, bits 63:32 read 0
//   0x614  package power info (read-only): bits 14:0 the thermal specification power, bits 30:16
//          the minimum power, bits 46:32 the maximum power, in 1/2^PU W (0: not reported)
// The energy counter advances on the board clock at the package power the profile gives: it reads
// the whole units used since the model was built (or since the power last changed) on top of the
// count it started from. Writing a read-only register raises #GP.
//
// Profile section "packagePower" (absent: the board has none of these registers and they raise #GP,
// as on a processor without them). Every key is optional; an omitted key takes the value of this
// board's processor, an unlocked desktop part of 125 W:
//   "powerUnit":  PU, 0-15 (default 3: 1/8 W)
//   "energyUnit": ESU, 0-31 (default 14: 1/16384 J)
//   "timeUnit":   the time unit exponent, 0-15 (default 10)
//   "limits":     MSR 0x610 (default 0x004287E800DD83E8: PL1 125 W and PL2 253 W at 1/8 W, both
//                 enabled)
//   "thermalSpecPower", "minimumPower", "maximumPower": the fields of MSR 0x614, 0-0x7FFF in power
//                 units (defaults 1000, 256 and 4048: 125 W, 32 W and 506 W)
//   "powerMilliwatts": the power the package draws, 0-4000000 mW (default 24000)
//   "energyStatus": the energy counter at start, 0-0xFFFFFFFF (default 0)
// The limits go back into the section when the board saves its profile: the processor keeps them
// until it is reset, and the board keeps running between two tools' runs. The energy counter starts
// from the profile's count again in every run, as the board's clock starts from 0 again, so that a
// run that only reads leaves the profile as it was.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/Clock.h"
#include "sim/core/MsrHook.h"
#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class PackagePower : public MsrHook, public Persistent {
  public:
    static constexpr const char *kSection = "packagePower";
    // The board component: board.component<PackagePower>(PackagePower::kComponentName).
    static constexpr const char *kComponentName = "package-power";

    static constexpr uint32_t kPowerUnitMsr = 0x606;
    static constexpr uint32_t kPowerLimitMsr = 0x610;
    static constexpr uint32_t kEnergyStatusMsr = 0x611;
    static constexpr uint32_t kPowerInfoMsr = 0x614;
    static constexpr uint32_t kMsrs[] = {kPowerUnitMsr, kPowerLimitMsr, kEnergyStatusMsr, kPowerInfoMsr};

    static constexpr uint32_t kDefaultPowerUnit = 3;
    static constexpr uint32_t kDefaultEnergyUnit = 14;
    static constexpr uint32_t kDefaultTimeUnit = 10;
    static constexpr uint64_t kDefaultLimits = 0x004287E800DD83E8;
    static constexpr uint32_t kDefaultThermalSpecPower = 1000;
    static constexpr uint32_t kDefaultMinimumPower = 256;
    static constexpr uint32_t kDefaultMaximumPower = 4048;
    static constexpr uint32_t kDefaultPowerMilliwatts = 24000;
    static constexpr uint32_t kMaxPowerMilliwatts = 4000000;
    static constexpr uint32_t kPowerField = 0x7FFF;

    PackagePower(const ProfileNode &section, const Clock &clock);

    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;

    // The counter as MSR 0x611 reads it now.
    uint32_t energyStatus() const;
    uint64_t limits() const { return limits_; }
    uint32_t powerMilliwatts() const { return milliwatts_; }
    // From now on the package draws `milliwatts`; the counter goes on from where it is.
    void setPowerMilliwatts(uint32_t milliwatts);
    // The counter reads `count` now and goes on from there.
    void setEnergyStatus(uint32_t count);

    void save(Json &profile) const override;

  private:
    const Clock &clock_;
    uint32_t powerUnit_;
    uint32_t energyUnit_;
    uint32_t timeUnit_;
    uint64_t limits_;
    uint32_t thermalSpecPower_;
    uint32_t minimumPower_;
    uint32_t maximumPower_;
    uint32_t milliwatts_;
    uint32_t initialCount_; // the profile's count
    uint32_t startCount_;   // the counter when the power last changed
    uint64_t startMicros_;  // the clock then
};

} // namespace sim
