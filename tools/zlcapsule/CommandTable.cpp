#include "tools/zlcapsule/CommandTable.h"

#include "tools/zlcapsule/BuildCommand.h"
#include "tools/zlcapsule/KeygenCommand.h"
#include "tools/zlcapsule/RomCommand.h"
#include "tools/zlcapsule/SignCommand.h"

namespace CommandTable {

namespace {

using Factory = std::unique_ptr<Command> (*)();

template <class T> std::unique_ptr<Command> make()
{
    return std::make_unique<T>();
}

// A new command is a class in its own file and one line here.
constexpr Factory kCommands[] = {
    make<BuildCommand>,
    make<SignCommand>,
    make<KeygenCommand>,
    make<RomCommand>,
};

} // namespace

std::vector<std::unique_ptr<Command>> commands()
{
    std::vector<std::unique_ptr<Command>> out;
    for (Factory factory : kCommands)
        out.push_back(factory());
    return out;
}

} // namespace CommandTable
