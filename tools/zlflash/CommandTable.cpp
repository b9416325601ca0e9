#include "tools/zlflash/CommandTable.h"

#include "tools/common/CommandList.h"
#include "tools/zlflash/BackupCommand.h"
#include "tools/zlflash/CheckCommand.h"
#include "tools/zlflash/InfoCommand.h"
#include "tools/zlflash/UpdateCommand.h"

namespace CommandTable {

// A new command is a class in its own file and one name here.
std::vector<std::unique_ptr<Command>> commands()
{
    return makeCommands<Command, InfoCommand, CheckCommand, UpdateCommand, BackupCommand>();
}

} // namespace CommandTable
