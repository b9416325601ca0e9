// Aligned, readable text.
#pragma once

#include "tools/zlhub/Report.h"

namespace zlhub {

// Renders results as text for a person to read, returning finished strings and printing nothing
// itself. It adds no fields of its own, so its methods need no order of calls; sequence takes
// outputs that are already rendered and joins them.
class TextReport : public Report {
  public:
    std::string list(const std::vector<ListRow> &rows, bool wide) const override;
    std::string describe(const HubItem &item) const override;
    std::string call(const HubItem &item, const CallResult &result) const override;
    std::string set(const HubItem &item, const SetRequest &request, const CallResult &result) const override;
    std::string ratio(const RatioOutcome &outcome) const override;
    std::string traces(const std::vector<std::string> &traces) const override;
    std::string sensors(const std::vector<SensorReading> &readings) const override;
    std::string mutexHold(const std::string &name, uint32_t ms, uint32_t laterMs) const override;
    std::string sequence(const std::vector<std::string> &outputs) const override;
};

} // namespace zlhub
