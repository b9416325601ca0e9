// Every command of the tool, in the order its help lists them.
#pragma once

#include "tools/zlcapsule/Command.h"

#include <memory>
#include <vector>

namespace CommandTable {

std::vector<std::unique_ptr<Command>> commands();

} // namespace CommandTable
