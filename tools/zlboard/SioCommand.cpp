/*
 * Dumps the Super I/O chip of the board model, leaving the model and the profile unchanged. Each
 * register area is wrapped as a Register function that gives a byte or nothing, so the same
 * helpers serve configuration registers, monitor banks and the reading window. exists() decides
 * whether a device or bank appears at all; dump() then writes it as text, or registers() lists it
 * for JSON.
 */
#include "tools/zlboard/SioCommand.h"

#include "sim/devices/SuperIo.h"
#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/VariableText.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <vector>

namespace zlboard {

namespace {

using Json = VariableText::Json;
using Register = std::function<std::optional<uint8_t>(uint8_t)>;

// Devices and banks are probed by number from 0 to 15, and those without registers are skipped; a
// higher number would not be looked at.
constexpr unsigned kDevices = 16;
constexpr unsigned kBanks = 16;

// Registers `first` to `last`, 16 a line led by the first one's number; "--" for one the chip
// lacks, and a line of none left out.
std::string dump(const Register &read, unsigned first, unsigned last = 0xFF)
{
    std::string text;
    // Rounds down to a multiple of 16 so that columns match the low hex digit: a `first` of 0x35
    // would start the line at 0x30 with five "--". The counter is wider than a byte, so it can
    // pass 0xFF and end the loop.
    for (unsigned line = first & ~0xFu; line <= last; line += 16) {
        std::string bytes;
        bool any = false;
        for (unsigned index = line; index < line + 16; ++index) {
            // An index outside the range is not read and looks the same as a register the chip
            // lacks.
            std::optional<uint8_t> value =
                index >= first && index <= last ? read(uint8_t(index)) : std::nullopt;
            bytes += value ? fmt::format(" {:02X}", *value) : std::string(" --");
            any = any || value.has_value();
        }
        if (any)
            text += fmt::format("  {:02X}:{}\n", line, bytes);
    }
    return text;
}

// Tests whether a register is there, not what it holds: one that reads 0 counts. Stops at the
// first one found.
bool exists(const Register &read, unsigned first)
{
    for (unsigned index = first; index <= 0xFF; ++index)
        if (read(uint8_t(index)))
            return true;
    return false;
}

// The registers the chip has, as {"index": N, "value": V} records.
Json registers(const Register &read, unsigned first, unsigned last = 0xFF)
{
    Json list = Json::array();
    // The optional is tested, not the byte, so registers holding 0 are listed too.
    for (unsigned index = first; index <= last; ++index)
        if (std::optional<uint8_t> value = read(uint8_t(index)))
            list.push_back(Json{{"index", index}, {"value", *value}});
    return list;
}

} // namespace

CLI::App &SioCommand::define(CLI::App &app)
{
    return *app.add_subcommand(name(), "dump the Super I/O chip's logical devices, monitor banks and reading "
                                       "window");
}

Outcome SioCommand::run(const Invocation &invocation)
{
    BoardProfile board(invocation.boardPath);
    const sim::SuperIo &chip = board.superIo();
    // The global registers are the same whichever device is named.
    Register global = [&](uint8_t index) { return chip.configRegister(0, index); };
    // Filled before the output form is chosen, as both forms use it.
    std::vector<uint8_t> window(256);
    for (unsigned offset = 0; offset < window.size(); ++offset)
        window[offset] = chip.windowByte(uint8_t(offset));

    if (invocation.json) {
        Json devices = Json::array();
        for (unsigned device = 0; device < kDevices; ++device) {
            // Captures the loop variable by reference, so the function is good only within this
            // pass of the loop.
            Register read = [&](uint8_t index) { return chip.configRegister(uint8_t(device), index); };
            // Starts at 0x30 because the global registers at 0x20-0x2F answer for whichever device
            // is named and would make each device seem present.
            if (exists(read, 0x30))
                devices.push_back(Json{{"device", device}, {"registers", registers(read, 0x30)}});
        }
        Json banks = Json::array();
        for (unsigned bank = 0; bank < kBanks; ++bank) {
            Register read = [&](uint8_t index) { return chip.hwmRegister(uint8_t(bank), index); };
            if (exists(read, 0))
                banks.push_back(Json{{"bank", bank}, {"registers", registers(read, 0)}});
        }
        return VariableText::document(Json{
            {"globalRegisters", registers(global, 0x20, 0x2F)},
            {"devices", devices},
            {"hwmSelect", chip.hwmSelect()},
            {"hwmBanks", banks},
            {"window", JsonStyle::bytes(window)},
        });
    }

    std::string text = "global registers\n" + dump(global, 0x20, 0x2F);
    for (unsigned device = 0; device < kDevices; ++device) {
        Register read = [&](uint8_t index) { return chip.configRegister(uint8_t(device), index); };
        if (exists(read, 0x30))
            text += fmt::format("\nlogical device 0x{:02X}\n", device) + dump(read, 0x30);
    }
    // The selected bank is only reported; the banks below are read by explicit number, whatever
    // the selection is.
    text += fmt::format("\nhardware monitor, bank select 0x{:02X}\n", chip.hwmSelect());
    for (unsigned bank = 0; bank < kBanks; ++bank) {
        Register read = [&](uint8_t index) { return chip.hwmRegister(uint8_t(bank), index); };
        if (exists(read, 0))
            text += fmt::format("\nbank 0x{:02X}\n", bank) + dump(read, 0);
    }
    text += "\nreading window 0x0A00-0x0AFF\n";
    // Each offset has a byte, so this dump has no "--" and prints all 16 lines.
    Register windowByte = [&](uint8_t offset) { return std::optional<uint8_t>(window[offset]); };
    return text + dump(windowByte, 0);
}

} // namespace zlboard
