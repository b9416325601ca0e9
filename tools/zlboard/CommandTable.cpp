/*
 * Builds the tool's whole command list from class names given as template arguments, so each
 * listed class needs its header included here.
 */
#include "tools/zlboard/CommandTable.h"

#include "tools/common/CommandList.h"
#include "tools/zlboard/CmosCommand.h"
#include "tools/zlboard/FlashCommand.h"
#include "tools/zlboard/ImportCommand.h"
#include "tools/zlboard/PostCodesCommand.h"
#include "tools/zlboard/RailsCommand.h"
#include "tools/zlboard/ResetsCommand.h"
#include "tools/zlboard/SensorsCommand.h"
#include "tools/zlboard/SetSensorCommand.h"
#include "tools/zlboard/SetVarCommand.h"
#include "tools/zlboard/SioCommand.h"
#include "tools/zlboard/VarCommand.h"
#include "tools/zlboard/VarsCommand.h"

namespace zlboard {

namespace CommandTable {

// A new command is a class in its own file and one name here.
Tool::Commands<Invocation> commands()
{
    // Command, named first, is the base the list is made of, not a command itself; the order of
    // the others is the order the help shows.
    return makeCommands<Command, VarsCommand, VarCommand, SetVarCommand, CmosCommand, PostCodesCommand,
                        FlashCommand, RailsCommand, SensorsCommand, SetSensorCommand, SioCommand,
                        ResetsCommand, ImportCommand>();
}

} // namespace CommandTable

} // namespace zlboard
