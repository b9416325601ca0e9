// Every command of the tool, in the order its help lists them.
#pragma once

#include "tools/zlboard/Command.h"

#include <memory>
#include <vector>

namespace zlboard {

namespace CommandTable {

Tool::Commands<Invocation> commands();

} // namespace CommandTable

} // namespace zlboard
