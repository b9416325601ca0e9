#include "sim/firmware/VariableMailbox.h"

#include <array>
#include <span>

#include "sim/core/Endian.h"
#include "sim/firmware/UefiVariableName.h"

namespace sim {

namespace {

// The name up to its zero unit; nullopt when the 120 units hold none.
std::optional<std::u16string> nameUnits(const std::array<uint8_t, VariableMailbox::kRequestSize> &record)
{
    // A zero first unit gives an empty name rather than nullopt, so such a request goes on to the
    // store lookup.
    std::u16string units;
    for (std::size_t at = VariableMailbox::kNameAt; at < VariableMailbox::kRequestSize; at += 2) {
        auto unit = char16_t(record[at] | record[at + 1] << 8);
        if (unit == 0)
            return units;
        units += unit;
    }
    return std::nullopt;
}

} // namespace

void VariableMailbox::handleSmi(uint8_t, SmiRegisters &)
{
    Request request;
    request.outcome = serve(request);
    requests_.add(std::move(request));
}

VariableMailbox::Outcome VariableMailbox::serve(Request &request)
{
    std::array<uint8_t, kRequestSize> record{};
    if (!memory_.readBytes(address_, record))
        return Outcome::Unreachable;
    request.fieldOffset = readLe32(record, kFieldOffsetAt);
    request.fieldSize = readLe32(record, kFieldSizeAt);
    request.dataIn = readLe32(record, kDataAt);
    request.command = readLe32(record, kCommandAt);
    request.guid =
        Guid::fromBytes(std::span<const uint8_t, Guid::kSize>(record.data() + kGuidAt, Guid::kSize));

    // Whatever is refused answers 0 in the data word, so that a failed read never passes for the
    // value the caller left there.
    auto answer = [&](uint32_t data, Outcome outcome) {
        request.dataOut = data;
        memory_.write<uint32_t>(address_ + kDataAt, data);
        return outcome;
    };

    if (request.command != kReadField && request.command != kWriteField)
        return answer(0, Outcome::UnknownCommand);
    std::optional<std::u16string> units = nameUnits(record);
    std::optional<std::string> name = units ? UefiVariableName::toUtf8(*units) : std::nullopt;
    if (!name)
        return answer(0, Outcome::BadName);
    request.name = *name;
    if (request.fieldSize == 0 || request.fieldSize > kLargestField)
        return answer(0, Outcome::BadFieldSize);
    UefiVariable *variable = store_.find(request.name, request.guid);
    if (variable == nullptr)
        return answer(0, Outcome::NoSuchVariable);
    if (!variable->holdsField(request.fieldOffset, request.fieldSize))
        return answer(0, Outcome::FieldOutsideData);

    if (request.command == kReadField)
        return answer(uint32_t(*variable->readField(request.fieldOffset, request.fieldSize)), Outcome::Read);
    variable->writeField(request.fieldOffset, request.fieldSize, request.dataIn);
    request.dataOut = request.dataIn;
    return Outcome::Written;
}

const char *VariableMailbox::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Read:
        return "read";
    case Outcome::Written:
        return "written";
    case Outcome::NoSuchVariable:
        return "no such variable";
    case Outcome::FieldOutsideData:
        return "field outside the variable's data";
    case Outcome::BadFieldSize:
        return "field size not 1 to 4";
    case Outcome::UnknownCommand:
        return "unknown command";
    case Outcome::BadName:
        return "name not zero-terminated text";
    case Outcome::Unreachable:
        return "request not in RAM";
    }
    // Reached only for a value that is none of the enumerators.
    return "?";
}

} // namespace sim
