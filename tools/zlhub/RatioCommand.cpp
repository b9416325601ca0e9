#include "tools/zlhub/RatioCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlhub/ItemCalls.h"
#include "tools/zlhub/ItemRange.h"
#include "tools/zlhub/ItemText.h"
#include "tools/zlhub/Units.h"
#include "tools/zlhub/ValueParser.h"
#include "tools/zlhub/ValueText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace zlhub {

namespace {

// The groups a core-select item chooses one by one; 255 chooses them all, for a commit.
constexpr uint32_t stagedGroups = 8;
constexpr uint32_t allGroups = 255;
constexpr uint32_t persistOperation = 1;
constexpr uint32_t nowOperation = 2;

} // namespace

CLI::App &RatioCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(
        name(), "stage and commit a core group's turbo ratio (every group's by default) in one command");
    command.footer("Each group is chosen through the core-select item and the ratio staged for it; then all\n"
                   "groups (255) are chosen and the ratio item set once more with the same operation, which\n"
                   "commits what was staged. A ratio only staged is lost when the run ends.");
    command.add_option("CORES", coresText_, "p-core or e-core")->required();
    command
        .add_option("RATIO", ratioText_,
                    "the ratio, e.g. 42x (with --index: the index above the item's base)")
        ->required();
    // One group an occurrence, so that the RATIO after it is not taken for another.
    command
        .add_option(
            "--group", groupTexts_,
            "only this group (0 to 7, below the select item's count); repeatable; default: every group")
        ->allow_extra_args(false);
    command.add_flag("--index", index_,
                     "take a plain RATIO as the ratio item's index, checked against its range");
    command
        .add_option("--operation", operationText_,
                    "persist (1: the BIOS's overclocking settings, for the next start), now (2: the "
                    "ratio-limit MSR), or both (3: persist, then now)")
        ->capture_default_str();
    return command;
}

std::string RatioCommand::check()
{
    if (coresText_ == RatioStaging::items(RatioStaging::Cores::Performance).word)
        cores_ = RatioStaging::Cores::Performance;
    else if (coresText_ == RatioStaging::items(RatioStaging::Cores::Efficient).word)
        cores_ = RatioStaging::Cores::Efficient;
    else
        return fmt::format("unknown cores \"{}\": expected p-core or e-core", coresText_);
    if (!ValueParser::parseValue(ratioText_) && !Units::parse(ratioText_))
        return fmt::format("malformed ratio \"{}\": expected a ratio such as 42x, or with --index an index",
                           ratioText_);
    auto operation = ValueParser::parseOperation(operationText_);
    if (!operation || *operation < persistOperation || *operation > 3)
        return fmt::format("malformed operation \"{}\": expected persist (1), now (2) or both (3)",
                           operationText_);
    passes_.clear();
    if ((*operation & persistOperation) != 0)
        passes_.push_back(persistOperation);
    if ((*operation & nowOperation) != 0)
        passes_.push_back(nowOperation);
    for (const std::string &text : groupTexts_) {
        auto group = ValueParser::parseUnsigned(text, stagedGroups - 1);
        if (!group)
            return fmt::format("malformed group \"{}\": expected a group from 0 to {}", text,
                               stagedGroups - 1);
        if (std::find(groups_.begin(), groups_.end(), *group) != groups_.end())
            return fmt::format("group {} given twice: expected each group once", *group);
        groups_.push_back(*group);
    }
    return {};
}

void RatioCommand::plan(const PluginCatalogue &catalogue)
{
    const RatioStaging::Items &items = RatioStaging::items(cores_);
    select_ = &catalogue.find(fmt::format("0x{:08X}", items.select));
    ratio_ = &catalogue.find(fmt::format("0x{:08X}", items.ratio));
    // The select item counts the groups of the processor; the ratio items stage eight at most.
    auto count = static_cast<uint32_t>(std::max<int32_t>(select_->descriptor().count, 0));
    uint32_t groups = std::min(count, stagedGroups);
    if (groups == 0)
        throw ToolError(fmt::format("{} counts no {} groups on this processor: there is no ratio to set",
                                    itemSubject(*select_), coresText_));
    for (uint32_t group : groups_)
        if (group >= groups)
            throw ToolError(fmt::format("no {} group {}: {} counts {} (groups 0 to {})", coresText_, group,
                                        itemSubject(*select_), count, groups - 1));
    if (groups_.empty())
        for (uint32_t group = 0; group < groups; ++group)
            groups_.push_back(group);
    value_ =
        ValueText::resolve(ItemRange::of(*ratio_), ratioText_,
                           index_ ? ValueText::Plain::Index : ValueText::Plain::Unsaid, itemSubject(*ratio_));
}

StepOutput RatioCommand::run(const RunContext &context)
{
    RatioStaging &staging = RatioStaging::ofRun();
    RatioOutcome outcome{ratio_, RatioStaging::items(cores_).word, groups_, value_, {}, 1, std::nullopt};
    std::optional<std::string> refusal;
    // One call; false, with the outcome and the refusal filled in, when the item did not succeed.
    auto call = [&](const HubItem &item, uint32_t value, uint32_t operation, const std::string &what) {
        CallResult result = item.set(value, operation, std::nullopt);
        if (ItemCalls::succeeded(result.status)) {
            if (&item == select_)
                staging.selected(cores_, value);
            else
                staging.ratioSet(cores_, operation);
            return true;
        }
        outcome.status = result.status;
        outcome.failedCall = what;
        refusal = *ItemCalls::refusal(item, result.status, "set") + fmt::format(" ({})", what);
        return false;
    };
    for (uint32_t operation : passes_) {
        for (uint32_t group : groups_) {
            if (!call(*select_, group, operation, fmt::format("choosing group {}", group)) ||
                !call(*ratio_, value_, operation,
                      fmt::format("staging group {} with operation {}", group, operation)))
                return {context.report.ratio(outcome), refusal};
        }
        if (!call(*select_, allGroups, operation, "choosing all groups (255)") ||
            !call(*ratio_, value_, operation, fmt::format("committing with operation {}", operation)))
            return {context.report.ratio(outcome), refusal};
        outcome.operations.push_back(operation);
    }
    return {context.report.ratio(outcome), std::nullopt};
}

// A ratio set staged before this command and not committed is warned about as after a set.
void RatioCommand::runEnded()
{
    for (const std::string &warning : RatioStaging::ofRun().takeWarnings())
        std::fprintf(stderr, "zlhub: %s\n", warning.c_str());
}

} // namespace zlhub
