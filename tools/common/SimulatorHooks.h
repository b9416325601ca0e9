// The simulator's observing and clock functions (include/zlsim/observer.h) as the tools call them.
// On Linux the program links the simulator's libraries; under Windows they are looked up at run time
// in the ZLIO.dll and ZLHUB.dll beside the program, so that the program imports nothing from them
// but the driver's and the host's own functions and still loads where those are a real board's
// libraries or the recording proxies. There a hook is missing: ToolError, naming it.
#pragma once

#include "zlsim/observer.h"

#include <cstdint>
#include <string>

namespace SimulatorHooks {

void setCallObserver(const ZlsimCallObserver *observer);
uint64_t clockMicroseconds();
void advanceClock(uint64_t micros);

#if defined(_WIN32)
// The board profile of a recording, made at `profile` by the simulator's ZLIO.dll as zlboard import
// makes it on Linux; ToolError with the import's message.
void importRecording(const std::string &recording, const std::string &profile);

// The function `name` of the library `library` beside the program; ToolError when it has none.
void *find(const char *library, const char *name);
#endif

} // namespace SimulatorHooks
