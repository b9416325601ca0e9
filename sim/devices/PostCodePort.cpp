/*
 * Fills a port's log from its saved text at construction and turns the end of the log back into
 * the same text on save, so the codes of successive runs add up under one key.
 */
#include "sim/devices/PostCodePort.h"

#include <algorithm>

#include <fmt/format.h>

namespace sim {

PostCodePort::PostCodePort(uint16_t port, const ProfileNode &section) : port_(port)
{
    std::string key = portKey(port);
    if (!section.has(key))
        return;
    ProfileNode codes = section[key];
    if (!codes.json().is_string() || !parseCodes(codes.string(), codes_))
        codes.fail("a string of hex bytes separated by blanks, \"F0 FE 22\"");
}

std::string PostCodePort::portKey(uint16_t port)
{
    return fmt::format("0x{:02X}", port);
}

bool PostCodePort::parseCodes(const std::string &text, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> codes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        // After the last blank find returns npos, and min then ends the token at the end of the
        // text.
        std::size_t end = std::min(text.find(' ', i), text.size());
        uint64_t value = 0;
        if (end - i > 2 || !parseProfileNumber("0x" + text.substr(i, end - i), value))
            return false;
        codes.push_back(uint8_t(value));
        i = end;
    }
    // The caller's vector changes only once the whole text has parsed.
    out = std::move(codes);
    return true;
}

void PostCodePort::save(Json &profile) const
{
    // A board that never logged a code leaves its profile as it was.
    if (codes_.empty() && !(profile.contains(kSection) && profile[kSection].contains(portKey(port_))))
        return;
    // With 5000 codes the text starts at index 904; a cleared log whose key exists saves an empty
    // text over it.
    std::size_t first = codes_.size() > kSavedCodes ? codes_.size() - kSavedCodes : 0;
    std::string text;
    for (std::size_t i = first; i < codes_.size(); i++)
        text += fmt::format("{}{:02X}", i == first ? "" : " ", codes_[i]);
    profile[kSection][portKey(port_)] = text;
}

} // namespace sim
