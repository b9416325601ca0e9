// Every command of the tool, in the order its help lists them.
#pragma once

#include "tools/zlflash/Command.h"

#include <memory>
#include <vector>

namespace zlflash {

namespace CommandTable {

Tool::Commands<Invocation> commands();

} // namespace CommandTable

} // namespace zlflash
