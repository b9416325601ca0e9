// Every command of zlhub, in the order its help lists them.
#pragma once

#include "tools/zlhub/Command.h"

#include <memory>
#include <vector>

namespace zlhub {

namespace CommandTable {

// A fresh object of each command, for one command of a line.
std::vector<std::unique_ptr<Command>> commands();

} // namespace CommandTable

} // namespace zlhub
