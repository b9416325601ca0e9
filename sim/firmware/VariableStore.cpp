/*
 * Loads UEFI variables from the board profile, finds and changes them by name and GUID, and writes
 * them back as JSON. The constructor validates each entry through readVariable and refuses
 * duplicates, and put replaces a match instead of adding a second, so a name and GUID pair occurs
 * at most once. Lookups scan variables_ from the front. The pointers and references handed out
 * refer to the stored objects themselves, so do not keep them across a put or erase.
 */
#include "sim/firmware/VariableStore.h"

#include <fmt/format.h>

#include "sim/firmware/UefiVariableName.h"

namespace sim {

namespace {

const char *const kDataExpected = "hex bytes (\"00 1F ...\"), or an array of lines of them";

// Appends the bytes of one line; false when it holds anything but blank-separated hex pairs.
bool appendHexLine(const std::string &line, std::vector<uint8_t> &out)
{
    // A token may hold several pairs: "001F 2A" gives three bytes. Bytes read before a bad pair
    // stay in `out`, so the caller must discard it on false.
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            i++;
            continue;
        }
        std::size_t end = line.find(' ', i);
        std::string token = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        // "1F2" is refused here rather than read as 1F and 2.
        if (token.size() % 2 != 0)
            return false;
        for (std::size_t at = 0; at < token.size(); at += 2) {
            // The prefix makes the digits hex, so "10" means 16; two digits fit the uint8_t below.
            uint64_t value = 0;
            if (!parseProfileNumber("0x" + token.substr(at, 2), value))
                return false;
            out.push_back(uint8_t(value));
        }
        i = end == std::string::npos ? line.size() : end;
    }
    return true;
}

std::vector<uint8_t> readData(const ProfileNode &data)
{
    // The lines of an array are joined in order, and a bad one is reported on its own node. An
    // empty string or array yields no bytes, which readVariable refuses.
    std::vector<uint8_t> bytes;
    if (data.json().is_string()) {
        if (!appendHexLine(data.string(), bytes))
            data.fail(kDataExpected);
        return bytes;
    }
    if (!data.json().is_array())
        data.fail(kDataExpected);
    for (const ProfileNode &line : data.elements()) {
        if (!line.json().is_string() || !appendHexLine(line.string(), bytes))
            line.fail(kDataExpected);
    }
    return bytes;
}

UefiVariable readVariable(const ProfileNode &entry)
{
    if (!entry.json().is_object())
        entry.fail("an object with \"name\", \"guid\", \"attributes\" and \"data\"");
    ProfileNode nameNode = entry["name"];
    std::string name = nameNode.string();
    // The conversion serves only as a validity check and its result is dropped. Emptiness needs
    // its own test because an empty name converts without error.
    if (name.empty() || !UefiVariableName::toUtf16(name))
        nameNode.fail("a variable name: non-empty UTF-8 text without NUL characters");
    ProfileNode guidNode = entry["guid"];
    std::optional<Guid> guid = Guid::parse(guidNode.string());
    // The code relies on fail not returning: *guid is dereferenced below without another check.
    if (!guid)
        guidNode.fail(std::string("a GUID ") + Guid::kTextForm + " in hex");
    auto attributes = uint32_t(entry["attributes"].number(UINT32_MAX));
    ProfileNode dataNode = entry["data"];
    std::vector<uint8_t> data = readData(dataNode);
    // SetVariable with no data deletes a variable, so a stored one always holds a byte at least.
    if (data.empty())
        dataNode.fail("at least one byte of data");
    return UefiVariable(name, *guid, attributes, std::move(data));
}

} // namespace

VariableStore::VariableStore(const ProfileNode &section)
{
    for (const ProfileNode &entry : section.elements()) {
        UefiVariable variable = readVariable(entry);
        // Checked before the variable is added, so it cannot match itself. The same name under
        // another GUID is accepted.
        if (find(variable.name(), variable.guid()) != nullptr)
            entry.failAt(entry.key(),
                         fmt::format("the variable \"{}\" {} again", variable.name(), variable.guid().text()),
                         "each name and GUID once");
        variables_.push_back(std::move(variable));
    }
}

UefiVariable *VariableStore::find(std::string_view name, const Guid &guid)
{
    for (UefiVariable &variable : variables_) {
        if (variable.name() == name && variable.guid() == guid)
            return &variable;
    }
    return nullptr;
}

const UefiVariable *VariableStore::find(std::string_view name, const Guid &guid) const
{
    // Dropping const is harmless because the other overload only reads the list, and the result is
    // const again.
    return const_cast<VariableStore *>(this)->find(name, guid);
}

std::vector<const UefiVariable *> VariableStore::named(std::string_view name) const
{
    // The GUID is ignored, so one name can give several variables, in stored order.
    std::vector<const UefiVariable *> out;
    for (const UefiVariable &variable : variables_) {
        if (variable.name() == name)
            out.push_back(&variable);
    }
    return out;
}

UefiVariable &VariableStore::put(UefiVariable variable)
{
    // Assigning in place keeps the variable's position, and so the order in which save writes the
    // entries. Attributes are replaced along with the data.
    if (UefiVariable *existing = find(variable.name(), variable.guid())) {
        *existing = std::move(variable);
        return *existing;
    }
    variables_.push_back(std::move(variable));
    return variables_.back();
}

bool VariableStore::erase(std::string_view name, const Guid &guid)
{
    for (auto it = variables_.begin(); it != variables_.end(); ++it) {
        if (it->name() == name && it->guid() == guid) {
            // Erasing invalidates the iterator, so the loop must end here; with unique pairs there
            // is no second match to look for.
            variables_.erase(it);
            return true;
        }
    }
    return false;
}

Json VariableStore::dataLines(const std::vector<uint8_t> &data)
{
    Json lines = Json::array();
    for (std::size_t row = 0; row < data.size(); row += kBytesPerLine) {
        std::string text;
        // Two digits per byte matter for loading: 5 is written "05", since appendHexLine refuses a
        // token of odd length. The last line may be shorter than the others.
        for (std::size_t i = row; i < data.size() && i < row + kBytesPerLine; i++)
            text += fmt::format("{}{:02X}", i == row ? "" : " ", data[i]);
        lines.push_back(std::move(text));
    }
    return lines;
}

void VariableStore::save(Json &profile) const
{
    // A board described without variables keeps its profile without the section.
    if (variables_.empty() && !profile.contains(kSection))
        return;
    // When the profile already has the section, an emptied store still writes an empty array, so
    // erased variables do not return at the next load.
    Json entries = Json::array();
    for (const UefiVariable &variable : variables_) {
        Json entry = Json::object();
        entry["name"] = variable.name();
        entry["guid"] = variable.guid().text();
        entry["attributes"] = fmt::format("0x{:X}", variable.attributes());
        entry["data"] = dataLines(variable.data());
        entries.push_back(std::move(entry));
    }
    profile[kSection] = std::move(entries);
}

} // namespace sim
