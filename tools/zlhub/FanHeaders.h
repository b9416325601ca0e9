// The board's six fan headers, the one table that ties a fan index to its header and to the items
// that serve it. The fan index is the header's row, the number the fan source lists take ("SIO Fan
// Source", "VEXFAN Multi Source Switch"); the BIOS names each header's fan record CPU, SYS or AUX1 to
// AUX4, and so do the fan control, PWM-DC and low-speed switch items; the hardware monitor names the
// fan speeds after the headers ("Chassis Fan 1").
#pragma once

#include "zl/zlhub.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zlhub {

struct FanHeader {
    uint32_t index;     // the fan index of the source lists
    const char *header; // "Chassis Fan 1"
    const char *record; // the BIOS's fan record: "SYS"
    ItemId control;     // "SYS Fan"
    ItemId mode;        // "SYS fan PWM-DC"
    ItemId lowSpeed;    // "SYS Fan Low Speed Control Switch", 0 for a header without one
    ItemId speed;       // the hardware monitor's "Chassis Fan 1"
};

namespace FanHeaders {

// The header with fan index `index`, or null.
const FanHeader *byIndex(uint32_t index);
// The header an item serves (a fan control, PWM-DC, low-speed switch or fan speed item), or null.
// "CPU OPT Fan" reads the CPU header's record but is a header of its own outside the table.
const FanHeader *ofItem(ItemId id);

// What the item's own name does not say of its header: "Chassis Fan 1, fan 1" for "SYS Fan", "SYS,
// fan 1" for the hardware monitor's "Chassis Fan 1", "fan 0" for the CPU Fan's; with `brief`, the
// header's or the record's name alone ("Chassis Fan 1", "SYS"). Null for an item that serves no
// header, or, brief, for the CPU Fan's, which every name says.
std::optional<std::string> note(ItemId id, bool brief = false);

} // namespace FanHeaders

} // namespace zlhub
