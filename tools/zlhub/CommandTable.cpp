#include "tools/zlhub/CommandTable.h"

#include "tools/common/CommandList.h"
#include "tools/zlhub/DescribeCommand.h"
#include "tools/zlhub/GetCommand.h"
#include "tools/zlhub/HoldMutexCommand.h"
#include "tools/zlhub/ListCommand.h"
#include "tools/zlhub/RatioCommand.h"
#include "tools/zlhub/ReplayCommand.h"
#include "tools/zlhub/SensorsCommand.h"
#include "tools/zlhub/SetCommand.h"
#include "tools/zlhub/TraceCommand.h"
#include "tools/zlhub/serve/ServeCommand.h"

namespace zlhub {

namespace CommandTable {

// A new command is a class in its own file and one name here.
std::vector<std::unique_ptr<Command>> commands()
{
    return makeCommands<Command, ListCommand, DescribeCommand, GetCommand, SetCommand, RatioCommand,
                        TraceCommand, SensorsCommand, HoldMutexCommand, ReplayCommand, ServeCommand>();
}

} // namespace CommandTable

} // namespace zlhub
