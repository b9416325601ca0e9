// The processor's overclocking mailbox behind MSR 0x150: software writes one 64-bit request, polls
// the register until the busy bit clears, and reads the reply from the same register.
//
//   request (written)                         reply (read back)
//   bits 31:0   data word                     data word
//   bits 39:32  command                       completion code (0 = success)
//   bits 47:40  param1: the domain            0
//   bits 55:48  param2: the sub-index         0
//   bits 62:56  0                             0
//   bit 63      1 = run                       1 = busy
//
// A request with the run bit set starts a command; for the next `busyPolls` reads the register
// answers the request as written (busy bit set), then the reply. A request written while busy is
// dropped, as the processor's firmware takes one command at a time. A value written without the run
// bit only sits in the register and reads back as written.
//
// Commands:
//   0x01 capability of domain param1: bits 7:0 the domain's highest ratio, bit 8 ratio overclocking
//        supported, bit 9 voltage targets supported, bit 10 voltage offsets supported.
//   0x10 read the VF settings of domain param1, sub-index param2; 0x11 write them. VF word: bits 7:0
//        maximum overclocking ratio, bits 19:8 voltage target in 1/1024 V (0 = none), bit 20 target
//        mode, bits 31:21 voltage offset in 1/1024 V (11-bit two's complement).
//   0x14 read the FIVR configuration word; 0x15 write it (bits 2 and 3 are the two flags software
//        uses; the whole word is kept as written).
//   0x1A the AVX ratio offset word, bits 9:5 the offset. The command reads and writes: a data word of
//        0 reads, any other data word is stored. A word whose every bit is 0 therefore cannot be
//        written, so an offset of 0 only takes when some other bit of the word is set.
//   Commands 0x14, 0x15 and 0x1A take no domain: param1 and param2 must be 0.
//
// Completion codes (the processor's own numbering on this board):
//   0x00 done
//   0x01 locked: the part's overclocking is fused off (ratio changes, voltage targets, AVX writes)
//   0x02 no such domain or sub-index, or a domain given to a command that takes none
//   0x03 ratio above the domain's highest ratio
//   0x04 the domain does not support what was asked (ratio overclocking, voltage target, offset)
//   0x05 unknown command, or bits 62:56 of the request not 0
// A refused request changes nothing and replies data 0.
//
// A locked processor reports no ratio overclocking and no voltage targets in its capability, takes a
// VF write only when it keeps the ratio as it is and sets no voltage target (offsets are accepted),
// and refuses AVX offset writes; reads all work.
//
// The register can be made unreliable ("readBacksDisagree"): then, while it is not busy, every second
// read answers a different value from the one before, in both halves (true: the data word inverted
// and the completion code's bits flipped), or in the data word only ("dataWord"). The busy bit is
// never disturbed, so polling still ends.
//
// Profile section "ocMailbox" (absent: the board has no mailbox and MSR 0x150 raises #GP). Every key
// is optional; an omitted key takes the value of this board's processor, an unlocked desktop part
// with performance and efficient cores.
//   "busyPolls":  reads that answer busy after each command (default 2)
//   "locked":     true for a part with overclocking fused off (default false)
//   "readBacksDisagree": false, true or "dataWord" (default false)
//   "domains":    {"<domain number>": {...}, ...}: the domains the processor has; when given, exactly
//                 these. Each entry, omitted keys taken from this board's processor for that domain
//                 (0 cores, 1 graphics, 2 ring, 4 system agent, 5 efficient-core L2), else 0/false:
//       "maxRatio" (0-255), "ratioOcSupported", "voltageTargetSupported", "voltageOffsetSupported",
//       and the VF settings in force: "maxOcRatio" (0-255), "voltageTarget" (0-4095, 1/1024 V),
//       "voltageTargetMode" (0 or 1), "voltageOffset" (-1024 to 1023, 1/1024 V)
//   "fivr":       the FIVR configuration word (default 0x4)
//   "avxOffset":  bits 9:5 of the AVX word, 0-31 (default 0)
//   "avxOtherBits": the other bits of the AVX word (bits 9:5 must be 0; default 0)
// The settings a command changed go back into the section when the board saves its profile: the
// processor keeps them until it is reset, and the board keeps running between two tools' runs.
//
// The voltage offset of a VF write that ran is in force at once: the cores (domain 0) and the
// graphics (domain 1) ask the core regulator for their voltage on the SVID bus, and that request
// moves by the domain's offset (VoltageRegulator.h, BoardBuilder's followProcessorRequests). The
// ring, system agent and efficient-core L2 domains are supplied inside the processor or by rails
// the board model does not carry: their offsets are kept and read back but move no rail. A voltage
// target is kept the same way and does not change the request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/Clock.h"
#include "sim/core/MsrHook.h"
#include "sim/core/Persistent.h"
#include "sim/core/ProfileNode.h"

namespace sim {

class OcMailbox : public MsrHook, public Persistent {
  public:
    static constexpr const char *kSection = "ocMailbox";
    // The board component: board.component<OcMailbox>(OcMailbox::kComponentName).
    static constexpr const char *kComponentName = "oc-mailbox";
    static constexpr uint32_t kMsr = 0x150;

    static constexpr uint64_t kRunBusy = uint64_t(1) << 63;
    static constexpr uint64_t kReservedBits = uint64_t(0x7F) << 56;

    // The domains whose voltages the core regulator's rails supply.
    static constexpr uint8_t kCoreDomain = 0;
    static constexpr uint8_t kGraphicsDomain = 1;

    static constexpr uint8_t kGetCapability = 0x01;
    static constexpr uint8_t kReadVf = 0x10;
    static constexpr uint8_t kWriteVf = 0x11;
    static constexpr uint8_t kGetFivr = 0x14;
    static constexpr uint8_t kSetFivr = 0x15;
    static constexpr uint8_t kAvxOffset = 0x1A;

    static constexpr uint8_t kDone = 0x00;
    static constexpr uint8_t kLocked = 0x01;
    static constexpr uint8_t kInvalidDomain = 0x02;
    static constexpr uint8_t kRatioAboveLimit = 0x03;
    static constexpr uint8_t kNotSupported = 0x04;
    static constexpr uint8_t kInvalidCommand = 0x05;

    static constexpr uint32_t kDefaultBusyPolls = 2;
    static constexpr uint32_t kDefaultFivr = 0x4;
    static constexpr uint32_t kAvxOffsetShift = 5;
    static constexpr uint32_t kAvxOffsetMask = 0x1Fu << kAvxOffsetShift;

    enum class ReadBacks { Agree, BothHalvesDisagree, DataWordDisagrees };

    // The settings of one domain in the units of the VF word.
    struct VfSettings {
        uint8_t maxOcRatio = 0;
        uint16_t voltageTarget = 0; // 1/1024 V, 12 bits
        uint8_t voltageTargetMode = 0;
        int16_t voltageOffset = 0; // 1/1024 V, -1024..1023

        uint32_t word() const;
        static VfSettings fromWord(uint32_t word);
        // The offset in microvolts, to the nearest.
        int offsetMicrovolts() const;
        bool operator==(const VfSettings &) const = default;
    };

    struct Domain {
        uint8_t maxRatio = 0;
        bool ratioOcSupported = false;
        bool voltageTargetSupported = false;
        bool voltageOffsetSupported = false;
        VfSettings vf;
    };

    // One request written with the run bit, logged when it has run or was dropped.
    struct Command {
        uint64_t time = 0;    // microseconds, when it was written
        uint64_t request = 0; // as written
        uint8_t command = 0, param1 = 0, param2 = 0;
        uint32_t data = 0;      // sent
        bool dropped = false;   // written while busy: never ran
        uint8_t completion = 0; // of a command that ran
        uint32_t replyData = 0; // of a command that ran
    };

    OcMailbox(const ProfileNode &section, Clock &clock);

    std::optional<uint64_t> readMsr(uint32_t msr) override;
    bool writeMsr(uint32_t msr, uint64_t value) override;

    void save(Json &profile) const override;

    // Called with the domain after a VF write has run and changed its settings.
    using VfListener = std::function<void(uint8_t domain)>;
    void setVfListener(VfListener listener) { vfListener_ = std::move(listener); }

    bool busy() const { return pollsLeft_ != 0; }
    uint32_t busyPolls() const { return busyPolls_; }
    void setBusyPolls(uint32_t polls) { busyPolls_ = polls; }
    bool locked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    ReadBacks readBacks() const { return readBacks_; }
    void setReadBacks(ReadBacks mode) { readBacks_ = mode; }

    const std::map<uint8_t, Domain> &domains() const { return domains_; }
    // nullopt for a domain the processor does not have.
    std::optional<VfSettings> vf(uint8_t domain) const;
    uint32_t fivrConfig() const { return fivr_; }
    uint32_t avxWord() const { return avx_; }
    uint8_t avxOffset() const { return uint8_t((avx_ & kAvxOffsetMask) >> kAvxOffsetShift); }

    const BoundedLog<Command> &log() const { return log_.whole("the overclocking mailbox's log"); }
    void clearLog() { log_.clear(); }

  private:
    struct Reply {
        uint8_t completion;
        uint32_t data;
    };

    void complete();
    Reply run(const Command &request);
    Reply capability(uint8_t domain, uint8_t subIndex) const;
    Reply readVf(uint8_t domain, uint8_t subIndex) const;
    Reply writeVf(uint8_t domain, uint8_t subIndex, uint32_t word);
    Reply avx(uint32_t data);

    Clock &clock_;
    uint32_t busyPolls_;
    bool locked_;
    ReadBacks readBacks_;
    std::map<uint8_t, Domain> domains_;
    uint32_t fivr_;
    uint32_t avx_;

    uint64_t register_ = 0;  // the request while busy, the reply (or a plain value) after
    uint32_t pollsLeft_ = 0; // busy reads still to come
    std::optional<Command> pending_;
    uint64_t readsSinceReady_ = 0; // for the unreliable register
    BoundedLog<Command> log_;
    VfListener vfListener_;
};

} // namespace sim
