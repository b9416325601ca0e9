// Fixtures for the fan group's items: the simulated board booted from the
// default profile with a test's changes, the group's start-up chain run over
// it, and short ways to reach the items, the Super I/O model, the BIOS fan
// settings and the firmware's side of the ACPI global lock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditedBoard.h"
#include "framework/items.h"
#include "items/fan/fan_chain.h"
#include "sim/core/Board.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/Endian.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "sim/firmware/VariableStore.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/control.h"
#include "zlsim/hub_registry.h"

namespace fantest {

inline sim::Board &board()
{
    return sim::board();
}
inline sim::SuperIo &chip()
{
    return board().component<sim::SuperIo>(sim::SuperIo::kComponentName);
}
inline sim::GlobalLockFirmware &lockFirmware()
{
    return board().component<sim::GlobalLockFirmware>(sim::GlobalLockFirmware::kComponentName);
}

const sim::Guid kSetupGuid = *sim::Guid::parse("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
inline const char *const kFanSettings = "ZelkVexfanSetupData";
inline const char *const kFanFeatures = "ZelkFanSetupFeatures";

inline void setVariableByte(const char *name, uint32_t offset, uint8_t value)
{
    sim::UefiVariable *v =
        board().component<sim::VariableStore>(sim::VariableStore::kComponentName).find(name, kSetupGuid);
    if (v == nullptr)
        throw std::runtime_error(std::string("the board has no variable ") + name);
    ASSERT_TRUE(v->writeField(offset, 1, value));
}

inline uint8_t hwm(uint8_t bank, uint8_t reg)
{
    return chip().hwmRegister(bank, reg).value();
}
inline void setHwm(uint8_t bank, uint8_t reg, uint8_t value)
{
    ASSERT_TRUE(chip().setHwmRegister(bank, reg, value));
}
inline uint8_t config(uint8_t device, uint8_t reg)
{
    return chip().configRegister(device, reg).value();
}

// Port writes since the access log was cleared, to one port.
inline size_t portWritesTo(uint16_t port)
{
    size_t n = 0;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::PortWrite))
        n += r.address == port;
    return n;
}

inline C_ITEM &item(FanSlot slot)
{
    if (g_fanSlots[slot] == nullptr)
        throw std::runtime_error("slot " + std::to_string(slot) + " is empty");
    return *g_fanSlots[slot];
}

// A list of 32-bit entries as a host's data area holds them.
struct Area {
    std::vector<uint8_t> bytes;

    static Area entries(std::initializer_list<uint32_t> list)
    {
        Area area;
        for (uint32_t e : list)
            sim::appendLe32(area.bytes, e);
        return area;
    }
    uint32_t entry(size_t i) const { return sim::readLe32(bytes, 4 * i); }
};

inline ItemStatus request(uint32_t value, Area *area = nullptr)
{
    ItemStatus status{.status = STATUS_NOT_ANSWERED, .value = value};
    if (area != nullptr) {
        status.dataSize = uint32_t(area->bytes.size());
        status.data = area->bytes.data();
    }
    return status;
}

inline ItemStatus get(FanSlot slot, uint32_t value = 0, Area *area = nullptr)
{
    ItemStatus status = request(value, area);
    item(slot).GetItem(&status);
    return status;
}

inline ItemStatus set(FanSlot slot, uint32_t value = 0, Area *area = nullptr)
{
    ItemStatus status = request(value, area);
    item(slot).SetItem(&status);
    return status;
}

// Each test edits the default board, then builds the fan group on it.
class FanItems : public testing::Test {
  public:
    using Edit = itemtest::Edit;

    void build(const Edit &edit = nullptr, const std::function<void()> &onBoard = nullptr)
    {
        itemtest::bootEdited(edit, onBoard);
        ZlhubClear();
        RunChain(kFanChain);
        board().accessLog().clear();
        if (sim::SuperIo *sio = board().find<sim::SuperIo>(sim::SuperIo::kComponentName))
            sio->clearViolations();
        firstTrace = ZlsimTraceCount();
    }

    std::vector<std::string> traces() const
    {
        std::vector<std::string> out;
        for (uint32_t i = firstTrace; i < ZlsimTraceCount(); i++)
            out.emplace_back(ZlsimTraceAt(i));
        return out;
    }
    void clearTraces() { firstTrace = ZlsimTraceCount(); }

    uint32_t firstTrace = 0;
};

} // namespace fantest
