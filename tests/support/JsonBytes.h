// Bytes as the tools' JSON and the board profiles write them: lines of hex pairs with blanks
// between bytes ("00 01 02 ..."), or one such string.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

template <class Json> std::vector<uint8_t> jsonBytes(const Json &data)
{
    std::string hex;
    for (const Json &line : data.is_array() ? data : Json::array({data}))
        hex += line.template get<std::string>();
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
