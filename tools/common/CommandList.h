// The commands of a tool built from one list of classes: a new command is a
// class in its own file and one name in its tool's list.
#pragma once

#include <memory>
#include <vector>

template <class Command, class... Commands> std::vector<std::unique_ptr<Command>> makeCommands()
{
    std::vector<std::unique_ptr<Command>> out;
    (out.push_back(std::make_unique<Commands>()), ...);
    return out;
}
