// `set ITEM [VALUE] [--raw] [--operation N] [--data HEX | --data-size N | --sub KEY=VALUE... |
// --entries LIST]`: one call of the item's set entry. A value is the index or a quantity in the
// item's unit; a structured item takes its sub-values, a fan source item its list of entries, as
// the data area.
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/DataArea.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

class SetCommand : public Command {
  public:
    // A sub-value of --sub: its key, and the value as typed (an index or a quantity), checked against
    // the sub-value's range once the item told it.
    struct SubValueText {
        uint32_t key;
        std::string value;
    };

    const char *name() const override { return "set"; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;

  private:
    std::string checkSubValues();
    std::vector<uint8_t> subValueArea() const;

    std::string itemText_;
    // The value as typed (an index or a quantity), turned into what the item takes once the plug-in
    // is loaded and the item's range known; empty when --sub or --entries stands for it (the value 0).
    std::string valueText_;
    bool raw_ = false; // a plain value is the raw index, passed unchecked
    std::string operationText_ = "3";
    DataArea dataArea_;
    std::vector<std::string> subTexts_;
    std::string entriesText_;

    uint32_t operation_ = 3; // store as persistent setting and apply now
    std::vector<SubValueText> subValues_;
    // The list of 32-bit entries of a fan source item, which with its terminator makes up the area.
    std::optional<std::vector<uint32_t>> entries_;

    const HubItem *item_ = nullptr;
    uint32_t value_ = 0;
    std::optional<std::vector<uint8_t>> area_;
};

} // namespace zlhub
