// The one JSON style of the tools' --json output, the board profiles' own:
// - keys are camelCase ("blockCount", "defaultValue"); a name that is data (an export, a variable,
//   an item) is a value ("name": "ZLFX_message"), never a key;
// - numbers are JSON numbers; a result or status code goes with its name ("result": 2147483664,
//   "resultName": "ERROR_...") and a text as the system gives it;
// - an item id also comes as the hex text people write it in, beside the number under its key and
//   "Hex" ("id": 50724883, "idHex": "0x03060013"); the number stays the value to compute with;
// - bytes are the profiles' lines of up to 16 hex pairs ("data": ["00 01 02 ...", ...]);
// - the document is indented by two spaces and ends in a newline.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace JsonStyle {

using Json = nlohmann::ordered_json;

constexpr std::size_t kBytesPerLine = 16;

inline std::string document(const Json &json)
{
    // Texts from the board or a library are not always UTF-8: a stray byte becomes U+FFFD.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

inline Json bytes(const uint8_t *data, std::size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    Json lines = Json::array();
    for (std::size_t at = 0; at < size; at += kBytesPerLine) {
        std::string line;
        for (std::size_t i = at; i < size && i < at + kBytesPerLine; i++) {
            if (i != at)
                line += ' ';
            line += digits[data[i] >> 4];
            line += digits[data[i] & 0xF];
        }
        lines.push_back(line);
    }
    return lines;
}

inline Json bytes(const std::vector<uint8_t> &data)
{
    return bytes(data.data(), data.size());
}

// Whether a key follows the style: a lower-case letter, then letters and digits.
inline bool isKey(std::string_view key)
{
    if (key.empty() || key[0] < 'a' || key[0] > 'z')
        return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace JsonStyle
