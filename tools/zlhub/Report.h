// Renders the results of a command, as text for people or as JSON.
#pragma once

#include "tools/zlhub/HubItem.h"
#include "tools/zlhub/Sensors.h"
#include "tools/zlhub/SetRequest.h"

#include <string>
#include <vector>

namespace zlhub {

// One row of `list`: an item and what its get entry answered.
struct ListRow {
    const HubItem *item;
    CallResult reading;
};

class Report {
  public:
    virtual ~Report() = default;

    // `wide`: every column in full, however wide the lines get (text only).
    virtual std::string list(const std::vector<ListRow> &rows, bool wide) const = 0;
    virtual std::string describe(const HubItem &item) const = 0;
    // What a get or set of `item` left in the host's record.
    virtual std::string call(const HubItem &item, const CallResult &result) const = 0;
    // A set of `item`: what it asked, decoded, and what the call left in the host's record.
    virtual std::string set(const HubItem &item, const SetRequest &request,
                            const CallResult &result) const = 0;
    // A ratio staged and committed for a kind of core.
    virtual std::string ratio(const RatioOutcome &outcome) const = 0;
    virtual std::string traces(const std::vector<std::string> &traces) const = 0;
    // One round of the hardware monitor's readings.
    virtual std::string sensors(const std::vector<SensorReading> &readings) const = 0;
    // A hold-mutex of a run that ended: the mutex, how long it was held and how long the commands
    // after it ran (they waited for it first).
    virtual std::string mutexHold(const std::string &name, uint32_t ms, uint32_t laterMs) const = 0;
    // The outputs of the commands of one run, in order.
    virtual std::string sequence(const std::vector<std::string> &outputs) const = 0;
};

} // namespace zlhub
