/*
 * Maps each SMI command byte to at most one handler and, on a raise, logs the attempt before
 * running the handler synchronously.
 */
#include "sim/core/SmiDispatcher.h"

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

void SmiDispatcher::attach(uint8_t command, SmiHandler &handler)
{
    // emplace leaves an existing entry alone, so a refused attach keeps the first handler.
    if (!handlers_.emplace(command, &handler).second)
        throw BoardError(fmt::format("SMI command 0x{:02X} has two handlers", command));
}

bool SmiDispatcher::raise(uint8_t command, SmiRegisters &registers)
{
    AccessRecord record{AccessKind::Smi};
    record.time = clock_.now();
    record.address = command;
    // The handler may change the registers, so the record copies them as they were on entry.
    record.registers = registers;
    auto it = handlers_.find(command);
    if (it == handlers_.end()) {
        record.ok = false;
        record.note = "no handler for this SMI command";
        log_.add(std::move(record));
        return false;
    }
    // Logged before the handler runs, so that accesses a handler makes itself follow their SMI.
    log_.add(std::move(record));
    it->second->handleSmi(command, registers);
    return true;
}

} // namespace sim
