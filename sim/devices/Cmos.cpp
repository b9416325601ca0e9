/*
 * Holds 128 bytes of RAM reached through an index port and a data port, and converts them to and
 * from rows of hex text in the profile. Port accesses of any width are split into bytes, and those
 * bytes share one latched index, so software selects a cell before it touches the data port.
 */
#include "sim/devices/Cmos.h"

#include <fmt/format.h>

namespace sim {

Cmos::Cmos(const ProfileNode &section)
{
    if (!section.has("ram"))
        return;
    ProfileNode rows = section["ram"];
    const std::string expected =
        fmt::format("{} strings of {} hex bytes separated by blanks", kSize / kBytesPerRow, kBytesPerRow);
    if (!rows.json().is_array() || rows.json().size() != kSize / kBytesPerRow)
        rows.fail(expected);
    std::size_t next = 0;
    for (const ProfileNode &row : rows.elements()) {
        if (!row.json().is_string())
            row.fail(expected);
        std::string text = row.string();
        std::size_t count = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == ' ') {
                i++;
                continue;
            }
            uint64_t value = 0;
            std::size_t end = text.find(' ', i);
            std::string token = "0x" + text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            // The count is tested before the store, so a seventeenth byte is refused instead of
            // spilling into the next row.
            if (count == kBytesPerRow || !parseProfileNumber(token, value) || value > 0xFF)
                row.fail(expected);
            ram_[next + count++] = uint8_t(value);
            i = end == std::string::npos ? text.size() : end;
        }
        if (count != kBytesPerRow)
            row.fail(expected);
        next += kBytesPerRow;
    }
}

uint8_t Cmos::readByte(uint16_t port)
{
    // The mask bit is merged back in: index 0x0F with NMI masked reads as 0x8F.
    if (port == kIndexPort)
        return uint8_t(index_ | (nmiMasked_ ? kNmiMask : 0));
    return ram_[index_];
}

void Cmos::writeByte(uint16_t port, uint8_t value)
{
    // Without power the index and mask latches stay frozen too, not just the RAM.
    if (!powered_)
        return;
    if (port == kIndexPort) {
        index_ = value & kIndexMask;
        nmiMasked_ = (value & kNmiMask) != 0;
    } else {
        ram_[index_] = value;
    }
}

// A word or double-word access walks the following ports a byte at a time, as the bus splits it;
// bytes beyond 0x71 are not the CMOS's and read as a floating bus.
uint32_t Cmos::read(uint16_t port, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width; i++) {
        uint16_t p = uint16_t(port + i);
        uint32_t b = (p == kIndexPort || p == kDataPort) ? readByte(p) : 0xFF;
        value |= b << (8 * i);
    }
    return value;
}

// Bytes go out lowest first, so one word write can select and store: 0x5A10 written to 0x70 sets
// index 0x10, then puts 0x5A in that cell.
void Cmos::write(uint16_t port, unsigned width, uint32_t value)
{
    for (unsigned i = 0; i < width; i++) {
        uint16_t p = uint16_t(port + i);
        if (p == kIndexPort || p == kDataPort)
            writeByte(p, uint8_t(value >> (8 * i)));
    }
}

void Cmos::save(Json &profile) const
{
    Json rows = Json::array();
    for (std::size_t row = 0; row < kSize; row += kBytesPerRow) {
        // Blanks go only between bytes, giving the row form the constructor parses.
        std::string text;
        for (std::size_t i = 0; i < kBytesPerRow; i++)
            text += fmt::format("{}{:02X}", i ? " " : "", ram_[row + i]);
        rows.push_back(text);
    }
    profile["cmos"]["ram"] = std::move(rows);
}

} // namespace sim
