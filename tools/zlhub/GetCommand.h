// `get ITEM [--data HEX | --data-size N] [--value V]`: one call of the item's get entry, lent an area
// when the item exchanges structured data or lists of entries and the line gave none.
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/DataArea.h"

#include <cstdint>
#include <string>

namespace zlhub {

class GetCommand : public Command {
  public:
    const char *name() const override { return "get"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;

  private:
    std::string itemText_;
    DataArea dataArea_;
    std::string valueText_;
    // The value the record carries in (the fan index of "VEXFAN Multi Source Switch").
    uint32_t value_ = 0;
    const HubItem *item_ = nullptr;
};

} // namespace zlhub
