#include "tools/zlboard/CommandTable.h"

#include "tools/zlboard/CmosCommand.h"
#include "tools/zlboard/FlashCommand.h"
#include "tools/zlboard/PostCodesCommand.h"
#include "tools/zlboard/SetVarCommand.h"
#include "tools/zlboard/VarCommand.h"
#include "tools/zlboard/VarsCommand.h"

namespace CommandTable {

namespace {

using Factory = std::unique_ptr<Command> (*)();

template <class T> std::unique_ptr<Command> make()
{
    return std::make_unique<T>();
}

// A new command is a class in its own file and one line here.
constexpr Factory kCommands[] = {
    make<VarsCommand>,
    make<VarCommand>,
    make<SetVarCommand>,
    make<CmosCommand>,
    make<PostCodesCommand>,
    make<FlashCommand>,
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
