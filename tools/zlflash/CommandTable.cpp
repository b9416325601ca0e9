#include "tools/zlflash/CommandTable.h"

#include "tools/zlflash/BackupCommand.h"
#include "tools/zlflash/CheckCommand.h"
#include "tools/zlflash/InfoCommand.h"
#include "tools/zlflash/UpdateCommand.h"

namespace CommandTable {

namespace {

using Factory = std::unique_ptr<Command> (*)();

template <class T> std::unique_ptr<Command> make()
{
    return std::make_unique<T>();
}

// A new command is a class in its own file and one line here.
constexpr Factory kCommands[] = {
    make<InfoCommand>,
    make<CheckCommand>,
    make<UpdateCommand>,
    make<BackupCommand>,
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
