// Every command of the tool, in the order its help lists them.
#pragma once

#include "tools/zlcapsule/Command.h"

#include <memory>
#include <vector>

namespace zlcapsule {

namespace CommandTable {

Tool::Commands<Invocation> commands();

} // namespace CommandTable

} // namespace zlcapsule
