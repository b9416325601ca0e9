#include "tools/zlhub/FanHeaders.h"

#include <fmt/format.h>

namespace zlhub {

namespace FanHeaders {

namespace {

// In fan index order. On this board SYS is Chassis Fan 1, AUX1 to AUX2 Chassis Fan 2 and 3, AUX3 the
// AIO Pump and AUX4 Chassis Fan 4; the AIO Pump has no low-speed switch.
constexpr FanHeader headers[] = {
    {0, "CPU Fan", "CPU", 0x04070010, 0x04060018, 0x040D001D, 0x06040013},
    {1, "Chassis Fan 1", "SYS", 0x04070070, 0x04070078, 0x040D007D, 0x06040051},
    {2, "Chassis Fan 2", "AUX1", 0x04070060, 0x04070068, 0x040D006D, 0x06040059},
    {3, "Chassis Fan 3", "AUX2", 0x04070050, 0x04070058, 0x040D005D, 0x0604005D},
    {4, "Chassis Fan 4", "AUX4", 0x04070040, 0x04070048, 0x040D004D, 0x0604005F},
    {5, "AIO Pump", "AUX3", 0x04070030, 0x04070038, 0, 0x0604005E},
};

} // namespace

const FanHeader *byIndex(uint32_t index)
{
    for (const FanHeader &header : headers)
        if (header.index == index)
            return &header;
    return nullptr;
}

const FanHeader *ofItem(ItemId id)
{
    if (id == 0)
        return nullptr;
    for (const FanHeader &header : headers)
        if (id == header.control || id == header.mode || id == header.lowSpeed || id == header.speed)
            return &header;
    return nullptr;
}

std::optional<std::string> note(ItemId id, bool brief)
{
    const FanHeader *header = ofItem(id);
    if (header == nullptr || (brief && header->index == 0))
        return std::nullopt;
    // The fan speeds carry the header's name already; the other items, the record's.
    const char *name = id == header->speed ? header->record : header->header;
    if (brief)
        return name;
    if (header->index == 0)
        return fmt::format("fan {}", header->index);
    return fmt::format("{}, fan {}", name, header->index);
}

} // namespace FanHeaders

} // namespace zlhub
