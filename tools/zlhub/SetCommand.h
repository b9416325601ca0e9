// `set ITEM [VALUE] [--index | --raw] [--operation persist|now|both|N] [--data HEX | --data-size N |
// --sub KEY=VALUE... | --entries LIST]`: one call of the item's set entry. A value is a quantity in
// the item's unit, or for an item without a unit the index; --index takes a plain number as the
// index, --raw as the raw index. A structured item takes its sub-values, a fan source item its list
// of entries, as the data area. A ratio staged by the run and not committed is warned about.
#pragma once

#include "tools/zlhub/Command.h"
#include "tools/zlhub/DataArea.h"
#include "tools/zlhub/SetRequest.h"
#include "tools/zlhub/ValueText.h"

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
    bool changesSettings() const override { return true; }
    CLI::App &define(CLI::App &app) override;
    std::string check() override;
    void plan(const PluginCatalogue &catalogue) override;
    StepOutput run(const RunContext &context) override;
    void runEnded() override;

  private:
    std::string checkSubValues();
    ValueText::Plain plain() const;
    std::vector<uint8_t> subValueArea();

    std::string itemText_;
    // The value as typed (an index or a quantity), turned into what the item takes once the plug-in
    // is loaded and the item's range known; empty when --sub or --entries stands for it (the value 0).
    std::string valueText_;
    bool index_ = false; // a plain value (and --sub value) is the index, checked against the range
    bool raw_ = false;   // a plain value is the raw index, passed unchecked
    std::string operationText_ = "both";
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
    SetRequest request_;
};

} // namespace zlhub
