#include "tools/zlflash/CommandTable.h"

#include "tools/common/CommandList.h"
#include "tools/zlflash/BackupCommand.h"
#include "tools/zlflash/CheckCommand.h"
#include "tools/zlflash/HistoryCommand.h"
#include "tools/zlflash/InfoCommand.h"
#include "tools/zlflash/UpdateCommand.h"
#include "tools/zlflash/VerifyCommand.h"

namespace zlflash {

namespace CommandTable {

// A new command is a class in its own file and one name here.
Tool::Commands<Invocation> commands()
{
    return makeCommands<Command, InfoCommand, CheckCommand, UpdateCommand, VerifyCommand, BackupCommand,
                        HistoryCommand>();
}

} // namespace CommandTable

} // namespace zlflash
