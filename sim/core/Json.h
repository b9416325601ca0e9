// The profile's JSON type. Ordered, so that a profile saved back keeps the layout its author gave it.
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

using Json = nlohmann::ordered_json;

} // namespace sim
