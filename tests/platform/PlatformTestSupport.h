// Fixtures for the platform layer's tests: the process's simulated board and
// its firmware models. Each test runs in a process of its own, so the
// libraries' process-wide caches start empty.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/Board.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zl/abi.h"

namespace platformtest {

inline sim::Board &board()
{
    return sim::board();
}
// The board's clock, in microseconds.
inline uint64_t now()
{
    return board().clock().now();
}
inline sim::AcpiTables &acpi()
{
    return board().component<sim::AcpiTables>(sim::AcpiTables::kComponentName);
}
inline sim::VariableStore &variables()
{
    return board().component<sim::VariableStore>(sim::VariableStore::kComponentName);
}
inline sim::VariableMailbox &mailbox()
{
    return board().component<sim::VariableMailbox>(sim::VariableMailbox::kComponentName);
}

// Uses the tables in memory only: GetSystemFirmwareTable is not exported.
inline void withoutFirmwareTableService()
{
    acpi().setFirmwareTableService(sim::AcpiTables::FirmwareTableService::Absent);
}

inline void poke32(uint64_t phys, uint32_t value)
{
    board().memory().write<uint32_t>(phys, value);
}
inline uint32_t peek32(uint64_t phys)
{
    return board().memory().read<uint32_t>(phys).value();
}
// Bytes of simulated memory; empty when the range is not wholly inside one region.
inline std::vector<uint8_t> peekBytes(uint64_t phys, size_t length)
{
    std::vector<uint8_t> bytes(length);
    if (!board().memory().readBytes(phys, bytes))
        bytes.clear();
    return bytes;
}
inline void pokeText(uint64_t phys, const char *text)
{
    board().memory().writeBytes(phys, std::vector<uint8_t>(text, text + std::strlen(text)));
}

// Mappings made at a physical address since the log was last cleared.
inline size_t mapsAt(uint64_t phys)
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::Map))
        n += r.address == phys;
    return n;
}

inline size_t smisOf(uint8_t command)
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::Smi))
        n += r.address == command;
    return n;
}

inline bool noMappingLeft()
{
    return board().memory().liveMappings().empty();
}

// A firmware stand-in for SMI 0x90 that keeps the last request it saw and
// leaves a chosen data word in it.
struct Capture {
    std::array<uint8_t, 272> request{};
    uint32_t answer = 0;
    unsigned calls = 0;
};

inline void CDECL captureSmi(uint8_t, uint32_t *, void *context)
{
    auto *capture = static_cast<Capture *>(context);
    std::vector<uint8_t> raw = peekBytes(mailbox().address(), capture->request.size());
    std::copy(raw.begin(), raw.end(), capture->request.begin());
    capture->calls++;
    board().memory().write<uint32_t>(mailbox().address() + 8, capture->answer);
}

} // namespace platformtest
