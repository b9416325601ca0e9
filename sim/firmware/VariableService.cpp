#include "sim/firmware/VariableService.h"

#include <array>
#include <optional>
#include <span>

#include "sim/core/Endian.h"
#include "sim/firmware/UefiVariable.h"
#include "sim/firmware/UefiVariableName.h"

namespace sim {

namespace {

// The name up to its zero unit, within the name buffer; nullopt when it is not there or has none.
std::optional<std::u16string> readName(PhysicalMemory &memory, uint32_t address)
{
    std::u16string units;
    for (std::size_t at = 0; at < VariableService::kNameBufferSize; at += 2) {
        std::optional<uint16_t> unit = memory.read<uint16_t>(uint64_t(address) + at);
        if (!unit)
            return std::nullopt;
        if (*unit == 0)
            return units;
        units += char16_t(*unit);
    }
    return std::nullopt;
}

// Whether `length` bytes at `address` lie wholly inside one region of memory, as readBytes needs
// them; asked before a buffer of the caller's size is allocated for them.
bool insideOneRegion(const PhysicalMemory &memory, uint64_t address, uint64_t length)
{
    for (const PhysicalMemory::RegionInfo &region : memory.regions()) {
        if (address >= region.base && address - region.base < region.length)
            return length <= region.length - (address - region.base);
    }
    return false;
}

} // namespace

VariableService::VariableService(const ProfileNode &section, PhysicalMemory &memory, VariableStore &store)
    : memory_(memory), store_(store),
      maxDataSize_(uint32_t(section.numberOr("maxDataSize", kDefaultMaxDataSize, UINT32_MAX)))
{
}

void VariableService::handleSmi(uint8_t, SmiRegisters &registers)
{
    Request request;
    request.address = registers.value[SmiRegisters::kEsi];
    std::array<uint8_t, kRequestSize> block{};
    if (!memory_.readBytes(request.address, block)) {
        requests_.add(std::move(request));
        return;
    }
    request.handled = true;
    request.function = block[kFunctionAt + 1];
    request.error = request.function == kSetVariable
                        ? setVariable(request, readLe32(block.data() + kParametersAt))
                        : kUnsupported;
    // Bits 0-7 leave 0xEF so that the caller sees the request was handled.
    memory_.write<uint32_t>(request.address + kFunctionAt, uint32_t(request.error) << 8);
    uint32_t flags = readLe32(block.data() + kFailedAt);
    flags = request.error == kSuccess ? flags & ~1u : flags | 1u;
    memory_.write<uint32_t>(request.address + kFailedAt, flags);
    requests_.add(std::move(request));
}

uint8_t VariableService::setVariable(Request &request, uint32_t parameters)
{
    std::array<uint8_t, kParametersSize> block{};
    if (!memory_.readBytes(parameters, block))
        return kInvalidParameter;
    request.guid =
        Guid::fromBytes(std::span<const uint8_t, Guid::kSize>(block.data() + kGuidAt, Guid::kSize));
    request.attributes = readLe32(block.data() + kAttributesAt);
    request.dataSize = readLe32(block.data() + kDataSizeAt);

    std::optional<std::u16string> units = readName(memory_, readLe32(block.data() + kNameAddressAt));
    std::optional<std::string> name = units ? UefiVariableName::toUtf8(*units) : std::nullopt;
    if (!name || name->empty())
        return kInvalidParameter;
    request.name = *name;

    UefiVariable *existing = store_.find(request.name, request.guid);
    if (request.dataSize == 0) {
        if (existing == nullptr)
            return kNotFound;
        store_.erase(request.name, request.guid);
        return kSuccess;
    }
    const uint32_t attributes = request.attributes;
    if ((attributes & ~kKnownAttributes) != 0)
        return kInvalidParameter;
    if ((attributes & (kAuthenticatedWrite | kTimeBasedAuthenticatedWrite | kAppendWrite)) != 0)
        return kUnsupported;
    if ((attributes & UefiVariable::kRuntimeAccess) != 0 &&
        (attributes & UefiVariable::kBootServiceAccess) == 0)
        return kInvalidParameter;
    if ((attributes & UefiVariable::kNonVolatile) == 0)
        return kUnsupported;
    if (request.dataSize > maxDataSize_)
        return kInvalidParameter;
    if (existing != nullptr && existing->attributes() != attributes)
        return kInvalidParameter;
    // The size is the caller's: a store whose profile sets no useful limit must not allocate
    // gigabytes for data that is not there.
    const uint32_t dataAddress = readLe32(block.data() + kDataAddressAt);
    if (!insideOneRegion(memory_, dataAddress, request.dataSize))
        return kInvalidParameter;
    std::vector<uint8_t> data(request.dataSize);
    if (!memory_.readBytes(dataAddress, data))
        return kInvalidParameter;
    store_.put(UefiVariable(request.name, request.guid, attributes, std::move(data)));
    return kSuccess;
}

} // namespace sim
