// Fixtures for the CPU group's items: the simulated board booted from the
// default profile with a test's changes, the group's start-up chain run over
// it, and short ways to reach the items, the processor's registers, the
// overclocking mailbox model and the two overclocking settings variables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "framework/items.h"
#include "items/cpu/cpu_chain.h"
#include "items/cpu/ratio_items.h"
#include "sim/core/Board.h"
#include "sim/core/DefaultProfile.h"
#include "sim/devices/OcMailbox.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

namespace cputest {

inline sim::Board &board()
{
    return sim::board();
}
inline sim::OcMailbox &ocMailbox()
{
    return board().component<sim::OcMailbox>(sim::OcMailbox::kComponentName);
}
inline sim::VariableMailbox &variableMailbox()
{
    return board().component<sim::VariableMailbox>(sim::VariableMailbox::kComponentName);
}

const sim::Guid kOcmrGuid = *sim::Guid::parse("A3A3B874-7636-4182-BA1E-F52C584494E3");
inline const char *const kSettings = "VARSTORE_OCMR_SETTINGS_NAME";
inline const char *const kApData = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

inline sim::UefiVariable &variable(const char *name)
{
    sim::UefiVariable *v =
        board().component<sim::VariableStore>(sim::VariableStore::kComponentName).find(name, kOcmrGuid);
    if (v == nullptr)
        throw std::runtime_error(std::string("the board has no variable ") + name);
    return *v;
}
inline uint8_t byteOf(const char *name, uint32_t offset)
{
    return uint8_t(variable(name).readField(offset, 1).value());
}
inline void setByte(const char *name, uint32_t offset, uint8_t value)
{
    ASSERT_TRUE(variable(name).writeField(offset, 1, value));
}

inline std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

inline uint64_t msr(uint32_t number)
{
    return board().msrs().read(number).value();
}

inline std::vector<sim::AccessRecord> msrWrites(uint32_t number)
{
    return board().accessLog().filter([number](const sim::AccessRecord &r) {
        return r.kind == sim::AccessKind::MsrWrite && r.address == number;
    });
}

// The commands the processor's mailbox ran since its log was cleared.
inline std::vector<uint8_t> mailboxCommands()
{
    std::vector<uint8_t> commands;
    for (const sim::OcMailbox::Command &c : ocMailbox().log())
        commands.push_back(c.command);
    return commands;
}

inline ItemStatus request(uint32_t value = 0, uint32_t operation = 0)
{
    return ItemStatus{.status = STATUS_NOT_ANSWERED, .value = value, .operation = operation};
}

inline C_ITEM &item(CpuSlot slot)
{
    if (g_cpuSlots[slot] == nullptr)
        throw std::runtime_error("slot " + std::to_string(slot) + " is empty");
    return *g_cpuSlots[slot];
}

inline ItemStatus get(CpuSlot slot)
{
    ItemStatus status = request(0xDEAD);
    item(slot).GetItem(&status);
    return status;
}

inline ItemStatus set(CpuSlot slot, uint32_t value, uint32_t operation)
{
    ItemStatus status = request(value, operation);
    item(slot).SetItem(&status);
    return status;
}

inline ItemDescriptor describe(CpuSlot slot)
{
    ItemDescriptor d{};
    item(slot).Describe(&d);
    return d;
}

// Each test edits the default board, then builds the CPU group on it. The
// staging arrays are process-wide; they start empty as at load.
class CpuItems : public testing::Test {
  protected:
    using Edit = itemtest::Edit;

    // `edit` changes the profile; `onBoard` runs on the booted board before
    // the chain (to change what the BIOS variables hold, say).
    void build(const Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        variableMailbox().clearRequests();
        for (uint8_t *staging : {PCoreRatioLimits, PCoreSavedRatios, ECoreRatioLimits, ECoreSavedRatios})
            std::fill(staging, staging + CORE_GROUPS, 0);
        PCoreCount = 0;
        ZlhubClear();
        firstTrace = ZlsimTraceCount();
        RunChain(kCpuChain);
        chainRequests = variableMailbox().requests();
        board().accessLog().clear();
        ocMailbox().clearLog();
        variableMailbox().clearRequests();
    }

    std::vector<std::string> tracesSince(uint32_t first) const
    {
        std::vector<std::string> out;
        for (uint32_t i = first; i < ZlsimTraceCount(); i++)
            out.emplace_back(ZlsimTraceAt(i));
        return out;
    }

    uint32_t firstTrace = 0;
    // The variable reads and writes the chain made while it built the group.
    std::vector<sim::VariableMailbox::Request> chainRequests;
};

inline void setMsr(sim::Json &profile, uint32_t number, uint64_t value)
{
    char key[16];
    std::snprintf(key, sizeof key, "0x%X", number);
    profile["msrs"][key] = hex(value);
}

} // namespace cputest
