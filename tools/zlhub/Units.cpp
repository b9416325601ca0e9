#include "tools/zlhub/Units.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace zlhub {

namespace Units {

namespace {

using D = Dimension;

constexpr int64_t microvolt = 1;
constexpr int64_t millivolt = 1000 * microvolt;
constexpr int64_t kilohertz = 1000;
constexpr int64_t megahertz = 1000 * kilohertz;
constexpr int64_t tenthDegree = 100; // millidegrees
constexpr int64_t degree = 1000;
constexpr int64_t watt = 1000; // milliwatts
constexpr int64_t tenthWatt = 100;
constexpr int64_t rpm = 1000;   // thousandths, so that a fraction is between steps rather than malformed
constexpr int64_t times = 1000; // a ratio, in thousandths

constexpr int anyCode = -1;
constexpr int64_t noSubKey = -1;

// One family of items: ids `first` to `last`, the sub-value of a structured item (or the item's
// own value), the code byte of the base word where it tells units apart, and the unit.
struct Row {
    ItemId first;
    ItemId last;
    int64_t subKey;
    int codeByte;
    Unit unit;
};

constexpr Row rows[] = {
    // CPU internal voltages (structured): offset and target in mV; index 0 of a target is "no target".
    {0x030D0000, 0x030DFFFF, 0, anyCode, {D::Voltage, millivolt}},
    {0x030D0000, 0x030DFFFF, 1, anyCode, {D::Voltage, millivolt, false, true}},
    // External regulator and rail voltages: code byte 0xFE keeps the base in tens of microvolts.
    {0x03020000, 0x0302FFFF, noSubKey, 0xFE, {D::Voltage, 10 * microvolt}},
    {0x03020000, 0x0302FFFF, noSubKey, 0x00, {D::Voltage, millivolt}},
    // DRAM PMIC and SPD hub voltages, then the PMIC switching frequencies.
    {0x030E0010, 0x030E0018, noSubKey, anyCode, {D::Voltage, millivolt}},
    {0x030E0020, 0x030E0023, noSubKey, anyCode, {D::Frequency, kilohertz}},
    // BCLK in kHz.
    {0x03010011, 0x03010011, noSubKey, anyCode, {D::Frequency, kilohertz}},
    // Ratios: graphics, default and turbo P-core and E-core, cache, AVX offset.
    {0x03010060, 0x03010060, noSubKey, anyCode, {D::Ratio, times}},
    {0x030600F9, 0x030600F9, noSubKey, anyCode, {D::Ratio, times}},
    {0x03060013, 0x03060013, noSubKey, anyCode, {D::Ratio, times}},
    {0x03060015, 0x03060015, noSubKey, anyCode, {D::Ratio, times}},
    {0x030600FD, 0x030600FD, noSubKey, anyCode, {D::Ratio, times}},
    {0x03060F0A, 0x03060F0A, noSubKey, anyCode, {D::Ratio, times}},
    // Hardware-monitor readings: voltages in mV, temperatures in tenths of a degree, fans in rpm.
    {0x06020000, 0x0602FFFF, noSubKey, anyCode, {D::Voltage, millivolt, true}},
    {0x06030000, 0x0603FFFF, noSubKey, anyCode, {D::Temperature, tenthDegree, true}},
    {0x06040000, 0x0604FFFF, noSubKey, anyCode, {D::Speed, rpm, true}},
    // Package power: the limit in watts, the measured power in tenths of a watt.
    {0x0B060081, 0x0B060081, noSubKey, anyCode, {D::Power, watt}},
    {0x0B060082, 0x0B060082, noSubKey, anyCode, {D::Power, tenthWatt, true}},
};

struct Suffix {
    const char *text; // lower case
    Dimension dimension;
    int64_t scale;
};

// Longer suffixes first where one ends another ("mhz" before "hz" would matter, "mv" before "v").
constexpr Suffix suffixes[] = {
    {"mv", D::Voltage, millivolt},
    {"v", D::Voltage, 1000 * millivolt},
    {"khz", D::Frequency, kilohertz},
    {"mhz", D::Frequency, megahertz},
    {"ghz", D::Frequency, 1000 * megahertz},
    {"\xC2\xB0"
     "c",
     D::Temperature, degree},
    {"c", D::Temperature, degree},
    {"rpm", D::Speed, rpm},
    {"w", D::Power, watt},
    {"x", D::Ratio, times},
};

struct Reporting {
    const char *unit;
    int64_t scale;
    bool spaced;
};

Reporting reportingOf(Dimension dimension)
{
    switch (dimension) {
    case D::Voltage:
        return {"mV", millivolt, true};
    case D::Frequency:
        return {"kHz", kilohertz, true};
    case D::Temperature:
        return {"\xC2\xB0"
                "C",
                degree, true};
    case D::Speed:
        return {"rpm", rpm, true};
    case D::Power:
        return {"W", watt, true};
    case D::Ratio:
        return {"x", times, false};
    }
    return {"", 1, false};
}

bool endsWithSuffix(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    std::string_view end = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != static_cast<unsigned char>(suffix[i]))
            return false;
    return true;
}

std::optional<int64_t> digitsValue(std::string_view digits)
{
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool allDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "12.5" at `scale` finest units per whole unit, exactly; null when malformed or finer than that.
std::optional<int64_t> parseDecimal(std::string_view number, int64_t scale)
{
    constexpr size_t mostDigits = 9; // keeps whole × scale within 64 bits
    bool negative = false;
    if (!number.empty() && (number[0] == '-' || number[0] == '+')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    size_t point = number.find('.');
    std::string_view whole = number.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction) ||
        whole.size() > mostDigits || fraction.size() > mostDigits ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int64_t amount = whole.empty() ? 0 : *digitsValue(whole) * scale;
    if (!fraction.empty()) {
        int64_t denominator = 1;
        for (size_t i = 0; i < fraction.size(); ++i)
            denominator *= 10;
        int64_t part = *digitsValue(fraction) * scale;
        if (part % denominator != 0)
            return std::nullopt;
        amount += part / denominator;
    }
    return negative ? -amount : amount;
}

// `amount` in units of `scale`, with as many decimals as it needs.
std::string decimal(int64_t amount, int64_t scale)
{
    std::string sign = amount < 0 ? "-" : "";
    uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    uint64_t unit = static_cast<uint64_t>(scale);
    std::string text = sign + std::to_string(magnitude / unit);
    uint64_t rest = magnitude % unit;
    if (rest == 0)
        return text;
    std::string digits;
    for (uint64_t place = unit / 10; place > 0 && rest > 0; place /= 10) {
        digits += static_cast<char>('0' + rest / place);
        rest %= place;
    }
    return text + "." + digits;
}

} // namespace

const char *dimensionName(Dimension dimension)
{
    switch (dimension) {
    case D::Voltage:
        return "voltage";
    case D::Frequency:
        return "frequency";
    case D::Temperature:
        return "temperature";
    case D::Speed:
        return "fan speed";
    case D::Power:
        return "power";
    case D::Ratio:
        return "ratio";
    }
    return "quantity";
}

const Unit *unitOf(ItemId id, uint32_t base, std::optional<uint32_t> subKey)
{
    int64_t key = subKey ? static_cast<int64_t>(*subKey) : noSubKey;
    int code = static_cast<int>(base >> 24);
    for (const Row &row : rows)
        if (id >= row.first && id <= row.last && row.subKey == key &&
            (row.codeByte == anyCode || row.codeByte == code))
            return &row.unit;
    return nullptr;
}

std::optional<Quantity> parse(std::string_view text)
{
    for (const Suffix &suffix : suffixes) {
        if (!endsWithSuffix(text, suffix.text))
            continue;
        std::string_view number = text.substr(0, text.size() - std::string_view(suffix.text).size());
        if (!number.empty() && number.back() == ' ')
            number.remove_suffix(1);
        auto amount = parseDecimal(number, suffix.scale);
        if (!amount)
            return std::nullopt;
        return Quantity{suffix.dimension, *amount};
    }
    return std::nullopt;
}

std::string format(const Quantity &quantity)
{
    Reporting reporting = reportingOf(quantity.dimension);
    // Frequencies from 1 MHz up read better in MHz.
    if (quantity.dimension == D::Frequency && std::llabs(quantity.amount) >= megahertz)
        reporting = {"MHz", megahertz, true};
    return decimal(quantity.amount, reporting.scale) + (reporting.spaced ? " " : "") + reporting.unit;
}

const char *typedSuffix(Dimension dimension, int64_t amount)
{
    switch (dimension) {
    case D::Voltage:
        return "mV";
    case D::Frequency:
        return std::llabs(amount) >= megahertz ? "MHz" : "kHz";
    case D::Temperature:
        return "C";
    case D::Speed:
        return "rpm";
    case D::Power:
        return "W";
    case D::Ratio:
        return "x";
    }
    return "";
}

int64_t reportedScale(Dimension dimension)
{
    return reportingOf(dimension).scale;
}

const char *reportedUnit(Dimension dimension)
{
    return reportingOf(dimension).unit;
}

} // namespace Units

} // namespace zlhub
