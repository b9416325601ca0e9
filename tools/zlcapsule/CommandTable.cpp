#include "tools/zlcapsule/CommandTable.h"

#include "tools/common/CommandList.h"
#include "tools/zlcapsule/BuildCommand.h"
#include "tools/zlcapsule/KeygenCommand.h"
#include "tools/zlcapsule/RomCommand.h"
#include "tools/zlcapsule/SignCommand.h"
#include "tools/zlcapsule/VerifyCommand.h"

namespace zlcapsule {

namespace CommandTable {

// A new command is a class in its own file and one name here.
Tool::Commands<Invocation> commands()
{
    return makeCommands<Command, BuildCommand, SignCommand, KeygenCommand, RomCommand, VerifyCommand>();
}

} // namespace CommandTable

} // namespace zlcapsule
