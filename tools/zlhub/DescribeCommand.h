// `describe ITEM`: the descriptor the item gave when it was collected.
#pragma once

#include "tools/zlhub/Command.h"

#include <string>

namespace zlhub {

class DescribeCommand : public Command {
  public:
    const char *name() const override { return "describe"; }
    CLI::App &define(CLI::App &app) override;
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;

  private:
    std::string itemText_;
    const HubItem *item_ = nullptr;
};

} // namespace zlhub
