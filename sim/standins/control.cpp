// The simulator's C control interface: booting and saving the board, its debug trace, its kernel32
// stand-ins, and hooks for scenario tests.
#define ZLSIM_API ZL_EXPORT
#include "zlsim/control.h"
#include "zlsim/observer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "sim/core/NamedMutexes.h"
#include "sim/core/SmiHandler.h"
#include "sim/standins/BoardInstance.h"
#include "sim/standins/Kernel32Subset.h"

namespace {

// The message on one line, cut to the caller's buffer and always terminated.
void report(const std::string &message, char *error, uint32_t errorSize)
{
    if (error == nullptr || errorSize == 0)
        return;
    std::string line = message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::size_t n = std::min<std::size_t>(line.size(), errorSize - 1);
    std::memcpy(error, line.data(), n);
    error[n] = 0;
}

// Runs a board operation for a C caller: 1 on success, else 0 with the
// failure's message in its buffer.
template <typename Work> int answer(Work work, char *error, uint32_t errorSize)
{
    try {
        work();
    } catch (const std::exception &e) {
        report(e.what(), error, errorSize);
        return 0;
    }
    report("", error, errorSize);
    return 1;
}

// A test program's SMI handler, called through its C function pointer.
class CallbackSmiHandler : public sim::SmiHandler {
  public:
    CallbackSmiHandler(ZlsimSmiCallback callback, void *context) : callback_(callback), context_(context) {}

    void handleSmi(uint8_t command, sim::SmiRegisters &registers) override
    {
        callback_(command, registers.value.data(), context_);
    }

  private:
    ZlsimSmiCallback callback_;
    void *context_;
};

} // namespace

extern "C" {

ZL_EXPORT int ZlsimBoot(const char *profilePath, char *error, uint32_t errorSize)
{
    return answer(
        [&] {
            if (profilePath == nullptr)
                sim::bootDefault();
            else
                sim::bootFromFile(profilePath);
        },
        error, errorSize);
}

ZL_EXPORT int ZlsimSave(char *error, uint32_t errorSize)
{
    return answer([] { sim::board().save(); }, error, errorSize);
}

ZL_EXPORT int ZlsimCheckSave(char *error, uint32_t errorSize)
{
    return answer([] { sim::board().checkSave(); }, error, errorSize);
}

ZL_EXPORT uint32_t ZlsimTraceCount(void)
{
    return uint32_t(sim::board().trace().size());
}

ZL_EXPORT const char *ZlsimTraceAt(uint32_t index)
{
    const sim::TraceLog &trace = sim::board().trace();
    return index < trace.size() ? trace.at(index).c_str() : nullptr;
}

ZL_EXPORT void *ZlsimKernel32Proc(const char *name)
{
    return sim::kernel32::procAddress(name);
}

ZL_EXPORT int ZlsimHoldMutex(const char *name, uint32_t ms, char *error, uint32_t errorSize)
{
    return answer(
        [&] {
            using sim::NamedMutexes;
            if (name == nullptr || (std::strcmp(name, NamedMutexes::kIsaBus) != 0 &&
                                    std::strcmp(name, NamedMutexes::kSmbus) != 0))
                throw std::invalid_argument(std::string("no hardware tools' mutex is called \"") +
                                            (name != nullptr ? name : "") + "\"");
            sim::board().component<NamedMutexes>(NamedMutexes::kComponentName).holdByOtherTool(name, ms);
        },
        error, errorSize);
}

ZL_EXPORT uint64_t ZlsimClockMicroseconds(void)
{
    return sim::board().clock().now();
}

ZL_EXPORT void ZlsimAdvanceClock(uint64_t micros)
{
    sim::board().clock().advance(micros);
}

ZL_EXPORT uint32_t ZlsimLiveMappingCount(void)
{
    return uint32_t(sim::board().memory().liveMappings().size());
}

ZL_EXPORT void ZlsimSetSmiHandler(uint8_t command, ZlsimSmiCallback handler, void *context)
{
    sim::Board &board = sim::board();
    board.smi().detach(command);
    if (handler == nullptr)
        return;
    // Each registration is a new component; a replaced one stays owned by the board, unused.
    static unsigned serial;
    std::string name = "test-smi-handler-" + std::to_string(++serial);
    auto &adapter = board.emplace<CallbackSmiHandler>(name, handler, context);
    board.smi().attach(command, adapter);
}

} // extern "C"
