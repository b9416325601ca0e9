/*
 * Follows, for each kind of core, which groups have a ratio staged that no commit has taken, and
 * turns what is left into warning text. Sets of the select and ratio items must be reported in the
 * order they succeed, because a ratio set is read against the selection current at that moment.
 * Both the pending list and the warnings are worked out from that state on demand.
 */
#include "tools/zlhub/RatioStaging.h"

#include <fmt/format.h>

namespace zlhub {

namespace {

constexpr uint32_t persistBit = 1;
constexpr uint32_t nowBit = 2;

// Indexed by the Cores value, so the rows must keep the enum's order: performance first, then
// efficient.
constexpr RatioStaging::Items coreItems[] = {
    {0x030600F0, "Physical performance core select", 0x03060013, "Performance Core Ratio", "p-core"},
    {0x030600F5, "Physical efficient core select", 0x03060015, "Efficient Core Ratio", "e-core"},
};

// Joins the numbers as prose: {3} gives "group 3", {0, 2, 5} gives "groups 0, 2 and 5".
std::string groupsText(const std::vector<uint32_t> &groups)
{
    std::string text = groups.size() == 1 ? "group" : "groups";
    for (size_t i = 0; i < groups.size(); ++i)
        text += fmt::format("{}{}", i == 0 ? " " : i + 1 == groups.size() ? " and " : ", ", groups[i]);
    return text;
}

} // namespace

const RatioStaging::Items &RatioStaging::items(Cores cores)
{
    return coreItems[static_cast<size_t>(cores)];
}

std::optional<RatioStaging::Cores> RatioStaging::selectOf(ItemId id)
{
    for (Cores cores : {Cores::Performance, Cores::Efficient})
        if (items(cores).select == id)
            return cores;
    return std::nullopt;
}

std::optional<RatioStaging::Cores> RatioStaging::ratioOf(ItemId id)
{
    for (Cores cores : {Cores::Performance, Cores::Efficient})
        if (items(cores).ratio == id)
            return cores;
    return std::nullopt;
}

void RatioStaging::selected(Cores cores, uint32_t value)
{
    // The cast drops the higher bits: 256 selects group 0, and 511 selects all groups (255).
    states_[static_cast<size_t>(cores)].selection = static_cast<uint8_t>(value);
}

// Bit 1 is tested first, so operation 3 is followed as a now staging. A selection from 8 to 254
// stages and commits nothing, yet still updates lastWasPersist.
void RatioStaging::ratioSet(Cores cores, uint32_t operation)
{
    State &state = states_[static_cast<size_t>(cores)];
    uint32_t group = state.selection;
    if ((operation & nowBit) != 0) {
        if (group < groupCount) {
            state.now.groups |= 1u << group;
            // One operation is kept for the whole mask: group 0 staged with 3 and then group 1
            // with 2 are both reported with 2.
            state.now.operation = operation;
        } else if (group == allGroups) {
            // After a persist staging the commit persists those and applies nothing.
            (state.lastWasPersist ? state.persist : state.now) = Staged{};
        }
        state.lastWasPersist = false;
    } else if ((operation & persistBit) != 0) {
        if (group < groupCount) {
            state.persist.groups |= 1u << group;
            state.persist.operation = operation;
        } else if (group == allGroups) {
            state.persist = Staged{};
        }
        state.lastWasPersist = true;
    }
}

std::vector<RatioStaging::Pending> RatioStaging::pending() const
{
    std::vector<Pending> pending;
    for (Cores cores : {Cores::Performance, Cores::Efficient}) {
        const State &state = states_[static_cast<size_t>(cores)];
        for (const Staged *staged : {&state.now, &state.persist}) {
            if (staged->groups == 0)
                continue;
            Pending p{cores, staged->operation, {}};
            // Reading the mask upwards lists groups in ascending order and once each, however they
            // were staged: mask 5 gives {0, 2}.
            for (uint32_t group = 0; group < groupCount; ++group)
                if ((staged->groups & (1u << group)) != 0)
                    p.groups.push_back(group);
            pending.push_back(std::move(p));
        }
    }
    return pending;
}

std::vector<std::string> RatioStaging::takeWarnings()
{
    std::vector<std::string> warnings;
    if (warned_)
        return warnings;
    // Set even when nothing is pending, so a call before the run's last ratio set would silence a
    // later warning.
    warned_ = true;
    for (const Pending &p : pending()) {
        const Items &its = items(p.cores);
        std::string groups;
        for (uint32_t group : p.groups)
            groups += fmt::format(" --group {}", group);
        warnings.push_back(fmt::format(
            "warning: \"{}\" staged a ratio for {} with operation {} that this run did not commit, and the "
            "staging ends with the run, so nothing changed: commit it in the same run with + set \"{}\" 255 "
            "+ set \"{}\" --index 0 --operation {}, or stage and commit in one command with ratio {} "
            "RATIO{} --operation {}",
            its.ratioName, groupsText(p.groups), p.operation, its.selectName, its.ratioName, p.operation,
            its.word, groups, (p.operation & nowBit) != 0 ? "now" : "persist"));
    }
    return warnings;
}

RatioStaging &RatioStaging::ofRun()
{
    static RatioStaging staging;
    return staging;
}

} // namespace zlhub
