// Every command of the tool, in the order its help lists them.
#pragma once

#include "tools/zlflash/Command.h"

#include <memory>
#include <vector>

namespace CommandTable {

std::vector<std::unique_ptr<Command>> commands();

} // namespace CommandTable
