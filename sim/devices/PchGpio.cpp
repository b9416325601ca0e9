/*
 * Keeps the pad registers in one byte block per community and holds each pad's board-driven input
 * level outside those bytes, in its Pad entry. The constructor turns the group table into
 * communities, address ranges and a flat pad list, then applies the profile. Calls that name a pad
 * reach that list through index(), while stores made straight into the bytes are reconciled
 * afterwards by settle(). Register writes, driveInput() and settle() all rely on applyInput() to
 * copy the held level back into DW0. save() turns the registers back into profile entries.
 */
#include "sim/devices/PchGpio.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

namespace {

// Port ids select 64 KiB blocks of a 16 MiB window.
constexpr uint64_t kSidebandLength = 0x100 * PchGpio::kPortWindow;

} // namespace

PchGpio::Community::Community(PchGpio &gpio, uint8_t portId)
    : gpio_(gpio), portId_(portId), bytes_(kPortWindow, 0)
{
}

// Walks the sorted, non-overlapping ranges once, clearing the gaps between them and reapplying the
// input level of each pad touched. A span that starts past the block, or has no length, changes
// nothing.
void PchGpio::Community::settle(uint64_t offset, uint64_t length)
{
    uint64_t end = std::min<uint64_t>(bytes_.size(), offset + length);
    uint64_t at = offset;
    for (const PadRange &range : ranges_) {
        if (at >= end)
            break;
        if (range.end <= at)
            continue;
        if (range.start > at) {
            uint64_t gapEnd = std::min(end, range.start);
            std::memset(bytes_.data() + at, 0, gapEnd - at);
            at = gapEnd;
            if (at >= end)
                break;
        }
        uint64_t touchedEnd = std::min(end, range.end);
        std::size_t first = range.firstPad + (at - range.start) / kPadConfigLength;
        // The - 1 leaves out a pad that merely begins at touchedEnd. Four bytes at 0x734 in the
        // range starting at 0x700 give first = 0x34 / 16 = 3 and last = 0x37 / 16 = 3, so one pad
        // is refreshed.
        std::size_t last = range.firstPad + (touchedEnd - 1 - range.start) / kPadConfigLength;
        for (std::size_t i = first; i <= last; i++)
            gpio_.applyInput(gpio_.pads_[i]);
        at = touchedEnd;
    }
    if (at < end)
        std::memset(bytes_.data() + at, 0, end - at);
}

PchGpio::PchGpio(const ProfileNode &section)
    : sidebandBase_(section.numberOr("sidebandBase", kDefaultSidebandBase, 0x100000000ull - kSidebandLength))
{
    if (sidebandBase_ % kSidebandLength != 0)
        section.failAt(section.key() + ".sidebandBase", fmt::format("0x{:X}", sidebandBase_),
                       "a base aligned to 16 MiB");

    // The set drops repeats, since several groups share a port, and its ordering puts communities_
    // in port id order.
    std::set<uint8_t> portIds;
    for (const Group &group : kGroups)
        portIds.insert(group.portId);
    for (uint8_t portId : portIds)
        communities_.push_back(std::make_unique<Community>(*this, portId));

    for (std::size_t g = 0; g < kGroups.size(); g++) {
        const Group &group = kGroups[g];
        Community &community = **std::find_if(communities_.begin(), communities_.end(),
                                              [&](const auto &c) { return c->portId() == group.portId; });
        // Taken before the group's pads are appended, so pads_.size() is the index of its pad 0,
        // here and in the range below.
        firstPad_[g] = pads_.size();
        uint64_t start = group.padConfigOffset;
        community.ranges_.push_back({start, start + group.padCount * kPadConfigLength, pads_.size()});
        for (unsigned n = 0; n < group.padCount; n++)
            pads_.push_back({&community, start + n * kPadConfigLength});
    }
    for (const auto &community : communities_) {
        std::sort(
            community->ranges_.begin(), community->ranges_.end(),
            [](const Community::PadRange &a, const Community::PadRange &b) { return a.start < b.start; });
        // settle() depends on ranges that do not overlap, and once sorted only neighbours need
        // comparing. Touching ranges pass: group 0 ends at 0x700 + 25 * 16 = 0x890, where group 1
        // starts.
        for (std::size_t i = 1; i < community->ranges_.size(); i++) {
            if (community->ranges_[i].start < community->ranges_[i - 1].end)
                throw BoardError(fmt::format("GPIO groups of community 0x{:X} overlap", community->portId()));
        }
    }

    for (Pad &pad : pads_) {
        std::memcpy(pad.community->bytes_.data() + pad.offset, &kResetDw0, 4);
        std::memcpy(pad.community->bytes_.data() + pad.offset + 4, &kResetDw1, 4);
    }

    // Returning here needs no applyInput(): the reset DW0 has bit 1 clear, which matches the low
    // input each Pad starts with.
    if (!section.has("pads"))
        return;
    std::set<std::size_t> configured;
    for (const auto &[key, entry] : section["pads"].members()) {
        auto id = uint32_t(section["pads"].numberFromKey(key, UINT32_MAX));
        std::string where = entry.key();
        // Checked before index(), so that a bad key is reported against its profile entry and not
        // as a plain BoardError.
        if (!exists(id))
            entry.failAt(where, key,
                         "a pad identifier of the GPIO group table (group 0-19, pad below its count)");
        if (!entry.json().is_object())
            entry.fail("an object");
        std::size_t i = index(id);
        // Compared by index because the ignored identifier bits let two keys, such as 0x08000014
        // and 0x00000014, name the same pad.
        if (!configured.insert(i).second)
            entry.failAt(where, key, "a pad not already configured under another identifier");
        Pad &pad = pads_[i];
        auto dw0 = uint32_t(entry.numberOr("dw0", kResetDw0, UINT32_MAX));
        auto dw1 = uint32_t(entry.numberOr("dw1", kResetDw1, UINT32_MAX));
        bool dw0Input = (dw0 & kInputLevel) != 0;
        if (entry.has("input")) {
            uint64_t level = entry["input"].number(1);
            if (entry.has("dw0") && (level != 0) != dw0Input)
                entry.failAt(where + ".input", std::to_string(level),
                             fmt::format("the input level of dw0 0x{:08X} (bit 1)", dw0));
            pad.input = level != 0;
        } else {
            pad.input = dw0Input;
        }
        if (entry.has("name"))
            pad.name = entry["name"].string();
        std::memcpy(pad.community->bytes_.data() + pad.offset, &dw0, 4);
        std::memcpy(pad.community->bytes_.data() + pad.offset + 4, &dw1, 4);
    }
    // Makes an "input" given without "dw0" visible in the register: the reset value 0x300 with a
    // high input reads 0x302.
    for (const Pad &pad : pads_)
        applyInput(pad);
}

// Gives the position in pads_. The check comes first because groupOf() can yield up to 255 while
// firstPad_ has 20 entries. 0x08110015 is group 17, pad 21, hence firstPad_[17] + 21.
std::size_t PchGpio::index(uint32_t pad) const
{
    if (!exists(pad))
        throw BoardError(
            fmt::format("0x{:08X} names no PCH GPIO pad: group {} pad {}", pad, groupOf(pad), numberOf(pad)));
    return firstPad_[groupOf(pad)] + numberOf(pad);
}

uint64_t PchGpio::padAddress(uint32_t pad) const
{
    const Pad &p = pads_[index(pad)];
    return communityBase(*p.community) + p.offset;
}

const std::string &PchGpio::name(uint32_t pad) const
{
    return pads_[index(pad)].name;
}

uint32_t PchGpio::readDword(uint32_t pad, unsigned at) const
{
    const Pad &p = pads_[index(pad)];
    uint32_t value;
    std::memcpy(&value, p.community->bytes_.data() + p.offset + at, sizeof value);
    return value;
}

void PchGpio::writeDword(uint32_t pad, unsigned at, uint32_t value)
{
    const Pad &p = pads_[index(pad)];
    std::memcpy(p.community->bytes_.data() + p.offset + at, &value, sizeof value);
    applyInput(p);
}

bool PchGpio::inputLevel(uint32_t pad) const
{
    return pads_[index(pad)].input;
}

void PchGpio::driveInput(uint32_t pad, bool high)
{
    Pad &p = pads_[index(pad)];
    p.input = high;
    applyInput(p);
}

// Changes one bit in the first byte of DW0, which holds bits 0-7 on a little-endian host.
// pad.input is the authority and the register bit only a copy of it.
void PchGpio::applyInput(const Pad &pad)
{
    uint8_t &low = pad.community->bytes_[pad.offset];
    low = uint8_t(pad.input ? low | kInputLevel : low & ~kInputLevel);
}

// Writes a word only where it differs from the one the profile already gives, so pads still at
// reset gain no entry.
void PchGpio::save(Json &profile) const
{
    if (!profile.contains(kSection) || !profile[kSection].is_object())
        return;
    Json &section = profile[kSection];
    for (std::size_t g = 0; g < kGroups.size(); g++) {
        for (unsigned n = 0; n < kGroups[g].padCount; n++) {
            const uint32_t pad = 0x08000000u | uint32_t(g) << 16 | n;
            const uint32_t words[2] = {dw0(pad), dw1(pad)};
            const uint32_t resets[2] = {kResetDw0, kResetDw1};
            const char *const keys[2] = {"dw0", "dw1"};
            // The entry of this pad, under whatever spelling of its identifier the profile uses.
            Json *entry = nullptr;
            if (section.contains("pads") && section["pads"].is_object()) {
                for (auto &[key, value] : section["pads"].items()) {
                    uint64_t id = 0;
                    // exists() must precede index(), which would throw on a key that names no pad.
                    if (value.is_object() && parseProfileNumber(key, id) && exists(uint32_t(id)) &&
                        index(uint32_t(id)) == index(pad))
                        entry = &value;
                }
            }
            for (int w = 0; w < 2; w++) {
                // The comparison value is the reset word unless the entry gives its own. A given
                // word that cannot be read as an unsigned number is left as it stands.
                uint64_t written = resets[w];
                if (entry != nullptr && entry->contains(keys[w])) {
                    const Json &given = (*entry)[keys[w]];
                    if (given.is_number_unsigned())
                        written = given.get<uint64_t>();
                    else if (!given.is_string() || !parseProfileNumber(given.get<std::string>(), written))
                        continue;
                }
                if (written == words[w])
                    continue;
                // Created for the first differing word and reused for the second. Indexing also
                // creates "pads" if the section has none.
                if (entry == nullptr)
                    entry = &section["pads"][fmt::format("0x{:08X}", pad)];
                (*entry)[keys[w]] = fmt::format("0x{:08X}", words[w]);
            }
        }
    }
}

} // namespace sim
