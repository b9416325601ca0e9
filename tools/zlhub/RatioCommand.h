// `ratio p-core|e-core RATIO [--group N]... [--index] [--operation persist|now|both]`: a core
// group's turbo ratio, or every group's, staged and committed in one command. Each group is chosen
// through its core-select item and the ratio staged for it, then all groups (255) are chosen and the
// ratio item set once more with the same operation, which commits what was staged: `now` to the
// processor's ratio-limit MSR, `persist` to the BIOS's overclocking settings for the next start,
// `both` the one after the other (the ratio item takes one of the two per commit).
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/RatioStaging.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

class RatioCommand : public Command {
  public:
    const char *name() const override { return "ratio"; }
    bool changesSettings() const override { return true; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;
    void runEnded() override;

  private:
    std::string coresText_;
    std::string ratioText_;
    std::vector<std::string> groupTexts_;
    bool index_ = false;
    std::string operationText_ = "both";

    RatioStaging::Cores cores_ = RatioStaging::Cores::Performance;
    std::vector<uint32_t> groups_; // empty: every group the select item counts
    std::vector<uint32_t> passes_; // the operation of each stage-and-commit pass
    const HubItem *select_ = nullptr;
    const HubItem *ratio_ = nullptr;
    uint32_t value_ = 0;
};

} // namespace zlhub
