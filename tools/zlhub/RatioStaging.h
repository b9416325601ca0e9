// The turbo ratios a run staged and did not commit. A core-select item chooses a group (0 to 7) or
// all groups (255); the ratio item then stages a ratio for the group chosen, or, with all groups
// chosen, commits what was staged with the same operation: bit 1 (now) to the ratio-limit MSR,
// bit 0 alone (persist) to the BIOS's overclocking settings. A ratio item whose last staging was a
// persist commits those on a commit with bit 1, not what was staged for now. The staging lives in
// the plug-in, which every run loads afresh (every group selected 0 at first), so what a run staged
// and did not commit is lost when it ends: the board keeps its old ratio. The commands follow every
// successful set of these items here, so that the run can say so.
#pragma once

#include "zl/zlhub.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

class RatioStaging {
  public:
    enum class Cores { Performance, Efficient };

    // The items of one kind of core.
    struct Items {
        ItemId select;
        const char *selectName;
        ItemId ratio;
        const char *ratioName;
        const char *word; // "p-core": what the ratio command takes
    };
    static const Items &items(Cores cores);
    // The cores whose select item, or ratio item, `id` is; null for any other item.
    static std::optional<Cores> selectOf(ItemId id);
    static std::optional<Cores> ratioOf(ItemId id);

    // What the ratio items were asked, in the order of the run: the select item set to `value`
    // (it keeps the low byte), the ratio item set with `operation`.
    void selected(Cores cores, uint32_t value);
    void ratioSet(Cores cores, uint32_t operation);

    // Ratios staged and not committed: the cores, the operation they were staged with, the groups.
    struct Pending {
        Cores cores;
        uint32_t operation;
        std::vector<uint32_t> groups;
    };
    std::vector<Pending> pending() const;

    // The warning for stderr about what is pending, once a run: one line each, or nothing when the
    // run committed what it staged or the warning was given already.
    std::vector<std::string> takeWarnings();

    // The staging of this process's run.
    static RatioStaging &ofRun();

  private:
    static constexpr uint32_t groupCount = 8;
    static constexpr uint32_t allGroups = 255;

    struct Staged {
        uint32_t groups = 0; // bit i: group i
        uint32_t operation = 0;
    };
    struct State {
        uint8_t selection = 0;
        bool lastWasPersist = false;
        Staged now;
        Staged persist;
    };

    std::array<State, 2> states_{};
    bool warned_ = false;
};

} // namespace zlhub
