/*
 * Models the processor's overclocking mailbox, one 64-bit MSR that carries both commands and
 * replies. A write with the run bit set parks a command in pending_, and reads return it as still
 * busy until the configured number of polls is used up. Then complete() has run() carry it out,
 * logs it and puts the completion code and reply data in the register. Progress depends on reads
 * alone; the clock only stamps log entries. The domains' settings, the lock, and the FIVR and AVX
 * words are parsed from a profile section and written back by save(), so commands change what the
 * next load sees.
 */
#include "sim/devices/OcMailbox.h"

#include <array>
#include <initializer_list>
#include <string>

#include <fmt/format.h>

namespace sim {

namespace {

// Layout of a VF settings word: ratio in bits 7:0, voltage target in 19:8, target mode in bit 20,
// voltage offset in 31:21. The offset is 11-bit two's complement, which gives the range -1024 to
// 1023. word() and fromWord() must both follow any change here.
constexpr uint32_t kTargetShift = 8;
constexpr uint32_t kTargetMask = 0xFFF;
constexpr uint32_t kModeBit = 20;
constexpr uint32_t kOffsetShift = 21;
constexpr uint32_t kOffsetMask = 0x7FF;
constexpr uint32_t kOffsetSign = 0x400;
constexpr int64_t kOffsetLowest = -1024;
constexpr int64_t kOffsetHighest = 1023;

// These flags sit just above the maximum ratio, which fills the low byte of the capability reply.
constexpr uint32_t kCapabilityRatioOc = 1u << 8;
constexpr uint32_t kCapabilityTarget = 1u << 9;
constexpr uint32_t kCapabilityOffset = 1u << 10;

constexpr const char *kReadBacksKey = "readBacksDisagree";
constexpr const char *kDataWordOnly = "dataWord";

// This board's processor as it leaves the BIOS: a desktop part with performance cores, efficient
// cores and integrated graphics, unlocked. The VF settings are the ones in force at boot: the turbo
// ratio limits the BIOS programmed, no voltage target, no offset.
struct BoardDomain {
    uint8_t number;
    OcMailbox::Domain domain;
};
// Domain 3 has no entry, so unless the profile adds one, commands that name it get kInvalidDomain.
const std::array<BoardDomain, 5> kBoardDomains = {{
    {0, {85, true, true, true, {60, 0, 0, 0}}}, // cores: turbo ratio limit 60, overclocking to 85
    {1, {60, true, true, true, {33, 0, 0, 0}}}, // graphics, 50 MHz units: 1.65 GHz
    {2, {80, true, true, true, {49, 0, 0, 0}}}, // ring: the ring ratio limit of MSR 0x620
    {4, {0, false, true, true, {0, 0, 0, 0}}},  // system agent: voltage only
    {5, {60, true, true, true, {44, 0, 0, 0}}}, // efficient-core L2: their turbo ratio limit 44
}};

OcMailbox::Domain boardDomain(uint8_t number)
{
    for (const BoardDomain &d : kBoardDomains) {
        if (d.number == number)
            return d.domain;
    }
    // A domain the board does not list starts from the defaults of the Domain type, and the
    // profile entry fills in the rest.
    return {};
}

// A key the section does not know is a typing error in the profile, not a setting to ignore.
void rejectUnknownKeys(const ProfileNode &node, std::initializer_list<const char *> known)
{
    for (const auto &[key, value] : node.members()) {
        bool found = false;
        for (const char *k : known)
            found = found || key == k;
        if (!found) {
            std::string list;
            for (const char *k : known)
                list += (list.empty() ? "" : ", ") + std::string(k);
            node.failAt(value.key(), "an unknown key", "one of " + list);
        }
    }
}

int16_t signedNumber(const ProfileNode &node, int64_t lowest, int64_t highest)
{
    const Json &j = node.json();
    // Non-negative numbers are compared unsigned and need no test against lowest, which holds only
    // while lowest is 0 or less.
    if (j.is_number_unsigned() && j.get<uint64_t>() <= uint64_t(highest))
        return int16_t(j.get<uint64_t>());
    // The JSON library counts unsigned values as integers too. Without the exclusion, an unsigned
    // value too big for the branch above would be converted to int64_t, and 2^64 - 1 would pass as
    // -1.
    if (j.is_number_integer() && !j.is_number_unsigned() && j.get<int64_t>() >= lowest &&
        j.get<int64_t>() <= highest)
        return int16_t(j.get<int64_t>());
    node.fail(fmt::format("a whole number from {} to {}", lowest, highest));
}

OcMailbox::Domain parseDomain(const ProfileNode &entry, uint8_t number)
{
    if (!entry.json().is_object())
        entry.fail("an object describing the domain");
    rejectUnknownKeys(entry,
                      {"maxRatio", "ratioOcSupported", "voltageTargetSupported", "voltageOffsetSupported",
                       "maxOcRatio", "voltageTarget", "voltageTargetMode", "voltageOffset"});
    // Keys the entry leaves out keep the board's values for this number: {"maxRatio": 70} for
    // domain 0 still has a ratio of 60 and all three capabilities.
    OcMailbox::Domain d = boardDomain(number);
    d.maxRatio = uint8_t(entry.numberOr("maxRatio", d.maxRatio, 0xFF));
    d.ratioOcSupported = entry.booleanOr("ratioOcSupported", d.ratioOcSupported);
    d.voltageTargetSupported = entry.booleanOr("voltageTargetSupported", d.voltageTargetSupported);
    d.voltageOffsetSupported = entry.booleanOr("voltageOffsetSupported", d.voltageOffsetSupported);
    d.vf.maxOcRatio = uint8_t(entry.numberOr("maxOcRatio", d.vf.maxOcRatio, 0xFF));
    d.vf.voltageTarget = uint16_t(entry.numberOr("voltageTarget", d.vf.voltageTarget, kTargetMask));
    d.vf.voltageTargetMode = uint8_t(entry.numberOr("voltageTargetMode", d.vf.voltageTargetMode, 1));
    if (entry.has("voltageOffset"))
        d.vf.voltageOffset = signedNumber(entry["voltageOffset"], kOffsetLowest, kOffsetHighest);
    return d;
}

OcMailbox::ReadBacks parseReadBacks(const ProfileNode &section)
{
    if (!section.has(kReadBacksKey))
        return OcMailbox::ReadBacks::Agree;
    ProfileNode node = section[kReadBacksKey];
    if (node.json().is_boolean())
        return node.boolean() ? OcMailbox::ReadBacks::BothHalvesDisagree : OcMailbox::ReadBacks::Agree;
    if (node.json().is_string() && node.string() == kDataWordOnly)
        return OcMailbox::ReadBacks::DataWordDisagrees;
    node.fail(fmt::format("false, true or \"{}\"", kDataWordOnly));
}

std::map<uint8_t, OcMailbox::Domain> parseDomains(const ProfileNode &section)
{
    std::map<uint8_t, OcMailbox::Domain> domains;
    // Without a "domains" key the processor has the board's whole set. With one, it has just the
    // domains listed, so an empty object means none at all.
    if (!section.has("domains")) {
        for (const BoardDomain &d : kBoardDomains)
            domains[d.number] = d.domain;
        return domains;
    }
    ProfileNode entries = section["domains"];
    for (const auto &[key, entry] : entries.members()) {
        auto number = uint8_t(entries.numberFromKey(key, 0xFF));
        // Keys are text, so two different spellings can give the same number; the second is
        // refused rather than replacing the first.
        if (domains.count(number) != 0)
            entries.failAt(entry.key(), "a second entry for domain " + std::to_string(number),
                           "one entry per domain");
        domains[number] = parseDomain(entry, number);
    }
    return domains;
}

uint32_t parseAvx(const ProfileNode &section)
{
    uint32_t offset =
        uint32_t(section.numberOr("avxOffset", 0, OcMailbox::kAvxOffsetMask >> OcMailbox::kAvxOffsetShift));
    uint32_t other = uint32_t(section.numberOr("avxOtherBits", 0, UINT32_MAX));
    // The offset has a key of its own, so the same bits given here could contradict it. A nonzero
    // value also proves the key is present, so it can be looked up for the message.
    if ((other & OcMailbox::kAvxOffsetMask) != 0)
        section.failAt(section["avxOtherBits"].key(), fmt::format("0x{:X}", other),
                       "bits 9:5 clear: they are the offset, given as avxOffset");
    return other | offset << OcMailbox::kAvxOffsetShift;
}

} // namespace

uint32_t OcMailbox::VfSettings::word() const
{
    // Masking the offset to 11 bits drops the sign extension: ratio 60 with offset -50 gives 0x3C
    // and 0x7CE << 21, together 0xF9C0003C.
    return uint32_t(maxOcRatio) | (uint32_t(voltageTarget) & kTargetMask) << kTargetShift |
           (uint32_t(voltageTargetMode) & 1) << kModeBit |
           (uint32_t(uint16_t(voltageOffset)) & kOffsetMask) << kOffsetShift;
}

OcMailbox::VfSettings OcMailbox::VfSettings::fromWord(uint32_t word)
{
    VfSettings s;
    s.maxOcRatio = uint8_t(word);
    s.voltageTarget = uint16_t((word >> kTargetShift) & kTargetMask);
    s.voltageTargetMode = uint8_t((word >> kModeBit) & 1);
    uint32_t offset = (word >> kOffsetShift) & kOffsetMask;
    // Bit 10 of the field is its sign, and subtracting 2048 restores a negative value: 0x7CE is
    // 1998, which becomes -50.
    s.voltageOffset =
        int16_t((offset & kOffsetSign) != 0 ? int32_t(offset) - int32_t(kOffsetMask + 1) : int32_t(offset));
    return s;
}

int OcMailbox::VfSettings::offsetMicrovolts() const
{
    // 1/1024 V is 15625/16 microvolts; halves round away from 0.
    const int sixteenths = int(voltageOffset) * 15625;
    // Integer division truncates toward 0, so half the divisor is added with the sign of the value
    // first. An offset of 8 is 7812.5 microvolts and gives 7813; -8 gives -7813.
    return (sixteenths + (sixteenths < 0 ? -8 : 8)) / 16;
}

OcMailbox::OcMailbox(const ProfileNode &section, Clock &clock)
    : clock_(clock), busyPolls_(uint32_t(section.numberOr("busyPolls", kDefaultBusyPolls, UINT32_MAX))),
      locked_(section.booleanOr("locked", false)), readBacks_(parseReadBacks(section)),
      domains_(parseDomains(section)), fivr_(uint32_t(section.numberOr("fivr", kDefaultFivr, UINT32_MAX))),
      avx_(parseAvx(section))
{
    // This runs after the members are parsed, so a malformed value is reported ahead of an unknown
    // key.
    rejectUnknownKeys(section,
                      {"busyPolls", "locked", kReadBacksKey, "domains", "fivr", "avxOffset", "avxOtherBits"});
}

std::optional<OcMailbox::VfSettings> OcMailbox::vf(uint8_t domain) const
{
    auto d = domains_.find(domain);
    if (d == domains_.end())
        return std::nullopt;
    return d->second.vf;
}

std::optional<uint64_t> OcMailbox::readMsr(uint32_t)
{
    if (pollsLeft_ != 0) {
        // The value is taken before complete() replaces the register, so the read that uses up the
        // last poll still shows busy. With busyPolls 2, two reads return the request and the third
        // returns the reply.
        uint64_t value = register_;
        if (--pollsLeft_ == 0)
            complete();
        return value;
    }
    // Reads are counted from the last write or completion. Even counts are faithful, so the first
    // read is right and the second is not: reply data 0x55 comes back as 0xFFFFFFAA.
    uint64_t read = readsSinceReady_++;
    if (readBacks_ == ReadBacks::Agree || read % 2 == 0)
        return register_;
    // An unreliable latch: the data word comes back inverted, and with both halves the completion
    // code too; never the busy bit, which the latch does not hold.
    uint64_t value = register_ ^ 0xFFFFFFFFu;
    if (readBacks_ == ReadBacks::BothHalvesDisagree)
        value ^= uint64_t(0xFF) << 32;
    return value;
}

bool OcMailbox::writeMsr(uint32_t, uint64_t value)
{
    bool run = (value & kRunBusy) != 0;
    Command c{};
    c.time = clock_.now();
    c.request = value;
    c.command = uint8_t(value >> 32);
    c.param1 = uint8_t(value >> 40);
    c.param2 = uint8_t(value >> 48);
    c.data = uint32_t(value);
    // A write during a busy command leaves the register and the pending command alone. It is
    // logged at once if it has the run bit, so it comes before the command it collided with, which
    // is logged on completion.
    c.dropped = pollsLeft_ != 0;
    if (pollsLeft_ != 0) {
        // The processor's firmware is still on the previous command and never sees this one.
        if (run)
            log_.add(c);
        return true;
    }
    register_ = value;
    readsSinceReady_ = 0;
    // Without the run bit the value is just stored for later reads; nothing is executed or logged.
    if (!run)
        return true;
    pending_ = c;
    pollsLeft_ = busyPolls_;
    // With busyPolls 0 no read would ever finish the command, so it completes within the write.
    if (pollsLeft_ == 0)
        complete();
    return true;
}

void OcMailbox::complete()
{
    // Callers must have set pending_. It is filled before pollsLeft_ becomes nonzero and emptied
    // only here, so a running countdown implies a command.
    Command c = *pending_;
    pending_.reset();
    Reply r = run(c);
    c.completion = r.completion;
    c.replyData = r.data;
    log_.add(c);
    // Building the register afresh from the code and data drops the request's other bits, the busy
    // bit among them, which is how software sees the command finish.
    register_ = uint64_t(r.completion) << 32 | r.data;
    readsSinceReady_ = 0;
}

OcMailbox::Reply OcMailbox::run(const Command &c)
{
    if ((c.request & kReservedBits) != 0)
        return {kInvalidCommand, 0};
    switch (c.command) {
    case kGetCapability:
        return capability(c.param1, c.param2);
    case kReadVf:
        return readVf(c.param1, c.param2);
    case kWriteVf:
        return writeVf(c.param1, c.param2, c.data);
    case kGetFivr:
    case kSetFivr:
    case kAvxOffset:
        // These settings belong to the whole processor, so both parameters must be 0.
        if (c.param1 != 0 || c.param2 != 0)
            return {kInvalidDomain, 0};
        if (c.command == kGetFivr)
            return {kDone, fivr_};
        if (c.command == kSetFivr) {
            fivr_ = c.data;
            return {kDone, 0};
        }
        return avx(c.data);
    default:
        return {kInvalidCommand, 0};
    }
}

OcMailbox::Reply OcMailbox::capability(uint8_t domain, uint8_t subIndex) const
{
    auto it = domains_.find(domain);
    if (it == domains_.end() || subIndex != 0)
        return {kInvalidDomain, 0};
    const Domain &d = it->second;
    uint32_t data = d.maxRatio;
    // The lock hides the ratio and target capabilities but not the offset, matching what writeVf()
    // refuses. The board's domain 0 answers 0x755 unlocked and 0x455 locked.
    if (d.ratioOcSupported && !locked_)
        data |= kCapabilityRatioOc;
    if (d.voltageTargetSupported && !locked_)
        data |= kCapabilityTarget;
    if (d.voltageOffsetSupported)
        data |= kCapabilityOffset;
    return {kDone, data};
}

OcMailbox::Reply OcMailbox::readVf(uint8_t domain, uint8_t subIndex) const
{
    auto it = domains_.find(domain);
    if (it == domains_.end() || subIndex != 0)
        return {kInvalidDomain, 0};
    return {kDone, it->second.vf.word()};
}

OcMailbox::Reply OcMailbox::writeVf(uint8_t domain, uint8_t subIndex, uint32_t word)
{
    auto it = domains_.find(domain);
    if (it == domains_.end() || subIndex != 0)
        return {kInvalidDomain, 0};
    Domain &d = it->second;
    // The word replaces all settings of the domain, so a caller changing one field must send the
    // others as they were; a ratio left at 0 counts as a change.
    VfSettings wanted = VfSettings::fromWord(word);
    bool ratioChanges = wanted.maxOcRatio != d.vf.maxOcRatio;
    // The target is tested for being nonzero, not for changing, so a locked domain refuses even a
    // word that repeats its present target.
    bool target = wanted.voltageTarget != 0;
    if (locked_ && (ratioChanges || target))
        return {kLocked, 0};
    if ((ratioChanges && !d.ratioOcSupported) || (target && !d.voltageTargetSupported) ||
        (wanted.voltageOffset != 0 && !d.voltageOffsetSupported))
        return {kNotSupported, 0};
    // An unchanged ratio skips this test, so a profile's ratio above maxRatio does not block a
    // change of voltage offset.
    if (ratioChanges && wanted.maxOcRatio > d.maxRatio)
        return {kRatioAboveLimit, 0};
    const bool changed = wanted != d.vf;
    d.vf = wanted;
    // The listener is called after the settings are stored, so vf() already gives it the new ones.
    // Writing identical settings succeeds without a call.
    if (changed && vfListener_)
        vfListener_(domain);
    return {kDone, 0};
}

OcMailbox::Reply OcMailbox::avx(uint32_t data)
{
    // A data word of 0 is the read request, answered even when locked, so this command can never
    // store a zero word.
    if (data == 0)
        return {kDone, avx_};
    if (locked_)
        return {kLocked, 0};
    // The whole word is kept, including bits outside the offset field, which save() writes as
    // avxOtherBits.
    avx_ = data;
    return {kDone, avx_};
}

void OcMailbox::save(Json &profile) const
{
    // The section is rebuilt in full, with defaults written out, and replaces the old one. The
    // register, a command still waiting on polls and the log are not part of it.
    Json section = Json::object();
    section["busyPolls"] = busyPolls_;
    section["locked"] = locked_;
    // The key takes the same forms parseReadBacks() accepts: the string for the data word alone,
    // otherwise a boolean.
    if (readBacks_ == ReadBacks::DataWordDisagrees)
        section[kReadBacksKey] = kDataWordOnly;
    else
        section[kReadBacksKey] = readBacks_ == ReadBacks::BothHalvesDisagree;
    Json domains = Json::object();
    for (const auto &[number, d] : domains_) {
        domains[std::to_string(number)] = {
            {"maxRatio", d.maxRatio},
            {"ratioOcSupported", d.ratioOcSupported},
            {"voltageTargetSupported", d.voltageTargetSupported},
            {"voltageOffsetSupported", d.voltageOffsetSupported},
            {"maxOcRatio", d.vf.maxOcRatio},
            {"voltageTarget", d.vf.voltageTarget},
            {"voltageTargetMode", d.vf.voltageTargetMode},
            {"voltageOffset", d.vf.voltageOffset},
        };
    }
    section["domains"] = std::move(domains);
    section["fivr"] = fmt::format("0x{:X}", fivr_);
    section["avxOffset"] = avxOffset();
    section["avxOtherBits"] = fmt::format("0x{:X}", avx_ & ~kAvxOffsetMask);
    profile[kSection] = std::move(section);
}

} // namespace sim
