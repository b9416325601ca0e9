/*
 * Holds all of bus 0 as one byte array, in which absent functions are runs of 0xFF and each
 * present one is a view onto its own 4 KiB. The constructor reads the profile and calls
 * addFunction() for each function that is to show. Accesses through Function and stores through
 * bytes() reach the same array. Nothing stops such a store at a read-only field, so each function
 * lists those fields with their values, and write() and settle() copy them back afterwards.
 */
#include "sim/devices/PciConfigSpace.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "sim/core/BoardError.h"

namespace sim {

namespace {

constexpr uint8_t kNoFunction = 0xFF;

constexpr uint32_t kHostBridgeClass = 0x060000; // bridge, host bridge
constexpr uint32_t kDisplayClass = 0x030000;    // display controller, VGA compatible
constexpr uint32_t kSmbusClass = 0x0C0500;      // serial bus controller, SMBus

// Stands in for a subsection the profile lacks, so that lookups in it fall back to their defaults.
// Its static lifetime covers the nodes that member() builds on it.
const Json kAbsent = Json::object();

// Passes the full key along even for a missing subsection, so an error raised on the node still
// names its place in the profile.
ProfileNode member(const ProfileNode &section, const std::string &name)
{
    if (!section.has(name))
        return ProfileNode(kAbsent, section.key() + "." + name, section.source());
    ProfileNode node = section[name];
    if (!node.json().is_object())
        node.fail("an object");
    return node;
}

} // namespace

PciConfigSpace::Function::Function(PciConfigSpace &space, Location location)
    : space_(space), location_(location)
{
}

// Computed from the location on each call: 0:31.4 gives 31 << 15 | 4 << 12 = 0xFC000. The bytes
// are sized once, at construction, and not resized afterwards.
uint8_t *PciConfigSpace::Function::config() const
{
    return space_.bytes_.data() + configOffset(location_.device, location_.function, 0);
}

template <class T> T PciConfigSpace::Function::read(uint16_t reg) const
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    // The last byte must fit as well: a 4-byte access at 0xFFC passes, one at 0xFFD throws.
    if (reg + sizeof(T) > kFunctionLength)
        throw BoardError(
            fmt::format("PCI register 0x{:X} of {} bytes runs past the function's 4 KiB", reg, sizeof(T)));
    T value;
    std::memcpy(&value, config() + reg, sizeof value);
    return value;
}

// Stores the whole value first and then repairs the read-only bytes, so a store may straddle both
// kinds. Four bytes written at 0x08 change only the byte at 0x08, because 0x09-0x0B hold the class
// code.
template <class T> void PciConfigSpace::Function::write(uint16_t reg, T value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    if (reg + sizeof(T) > kFunctionLength)
        throw BoardError(
            fmt::format("PCI register 0x{:X} of {} bytes runs past the function's 4 KiB", reg, sizeof(T)));
    std::memcpy(config() + reg, &value, sizeof value);
    restoreReadOnly();
}

// The template bodies live in this source file, so the three supported widths are instantiated
// here for callers elsewhere.
template uint8_t PciConfigSpace::Function::read<uint8_t>(uint16_t) const;
template uint16_t PciConfigSpace::Function::read<uint16_t>(uint16_t) const;
template uint32_t PciConfigSpace::Function::read<uint32_t>(uint16_t) const;
template void PciConfigSpace::Function::write<uint8_t>(uint16_t, uint8_t);
template void PciConfigSpace::Function::write<uint16_t>(uint16_t, uint16_t);
template void PciConfigSpace::Function::write<uint32_t>(uint16_t, uint32_t);

// Sets the field and records it for restoreReadOnly(). The low width bytes of value are copied, at
// most 4, lowest first on a little-endian host: class 0x0C0500 with width 3 is stored as 00 05 0C.
void PciConfigSpace::Function::makeReadOnly(uint16_t reg, uint32_t value, unsigned width)
{
    readOnly_.push_back({reg, value, width});
    std::memcpy(config() + reg, &value, width);
}

void PciConfigSpace::Function::restoreReadOnly()
{
    for (const ReadOnlyField &field : readOnly_)
        std::memcpy(config() + field.reg, &field.value, field.width);
}

// Static because it needs only the profile section. The constructor calls it too, in its
// initialiser list, so both callers get the same checked base.
uint16_t PciConfigSpace::smbusIoBaseFromProfile(const ProfileNode &section)
{
    ProfileNode smbus = member(section, "smbus");
    uint64_t base = smbus.numberOr("ioBase", kDefaultSmbusIoBase, 0xFFFF);
    // The controller's 32 I/O registers are decoded from a base aligned to their size; the low bits
    // of the register are not part of it (bit 0 is the I/O space indicator).
    if (base % kSmbusIoLength != 0)
        smbus.failAt(smbus.key() + ".ioBase", fmt::format("0x{:X}", base),
                     fmt::format("an I/O base aligned to the controller's {} ports", kSmbusIoLength));
    return uint16_t(base);
}

PciConfigSpace::PciConfigSpace(const ProfileNode &section)
    : ecamBase_(section.numberOr("ecamBase", kDefaultEcamBase, 0x100000000ull - kBusLength)),
      smbusIoBase_(smbusIoBaseFromProfile(section)), bytes_(kBusLength, kNoFunction)
{
    if (ecamBase_ % kBusLength != 0)
        section.failAt(section.key() + ".ecamBase", fmt::format("0x{:X}", ecamBase_),
                       "a base aligned to 1 MiB");

    ProfileNode igd = member(section, "igd");
    bool igdPresent = igd.booleanOr("present", true);
    ProfileNode host = member(section, "hostBridge");
    // Without explicit values the host bridge agrees with the graphics device's presence.
    auto graphicsControl = uint32_t(host.numberOr("reg50", igdPresent ? 0 : kGraphicsDisabled, UINT32_MAX));
    // With graphics present the defaults are 0 for reg50 and 0x10 for reg54; without it they are
    // 0x2 and 0. Explicit values are stored as given.
    auto deviceEnable = uint32_t(host.numberOr("reg54", igdPresent ? kDevice2Enabled : 0, UINT32_MAX));

    Function &bridge =
        addFunction(kHostBridge, uint16_t(host.numberOr("deviceId", kDefaultHostBridgeDeviceId, 0xFFFF)),
                    kHostBridgeClass, kCommandMemorySpace | kCommandBusMaster);
    bridge.write<uint32_t>(kGraphicsControlRegister, graphicsControl);
    bridge.write<uint32_t>(kDeviceEnableRegister, deviceEnable);

    if (igdPresent)
        addFunction(kIntegratedGraphics, uint16_t(igd.numberOr("deviceId", kDefaultGraphicsDeviceId, 0xFFFF)),
                    kDisplayClass, kCommandIoSpace | kCommandMemorySpace | kCommandBusMaster);

    ProfileNode smbus = member(section, "smbus");
    // The identity is read whether or not the function shows, so that a hidden one keeps its key.
    auto smbusDeviceId = uint16_t(smbus.numberOr("deviceId", kDefaultSmbusDeviceId, 0xFFFF));
    if (smbus.booleanOr("present", true)) {
        Function &controller = addFunction(kSmbusController, smbusDeviceId, kSmbusClass, kCommandIoSpace);
        // The default base 0xEFA0 reads back as 0xEFA1. Width 4 also fixes the upper half of the
        // register at 0.
        controller.makeReadOnly(kSmbusIoBaseRegister, smbusIoBase_ | kIoSpaceIndicator, 4);
    }
}

// Clears the page first, since it still holds the 0xFF fill of an absent function; clearing later
// would wipe the identity fields. functions_ owns the object through a pointer, so the returned
// reference and the one in bySlot_ stay valid as the vector grows.
PciConfigSpace::Function &PciConfigSpace::addFunction(Location location, uint16_t deviceId,
                                                      uint32_t classCode, uint16_t command)
{
    auto function = std::make_unique<Function>(*this, location);
    std::memset(function->config(), 0, kFunctionLength);
    function->makeReadOnly(kVendorIdRegister, kChipsetVendorId, 2);
    function->makeReadOnly(kDeviceIdRegister, deviceId, 2);
    function->makeReadOnly(kClassCodeRegister, classCode, 3);
    function->write<uint16_t>(kCommandRegister, command);
    Function &ref = *function;
    bySlot_[slot(location)] = &ref;
    functions_.push_back(std::move(function));
    return ref;
}

PciConfigSpace::Function *PciConfigSpace::find(Location location)
{
    // Without the bounds check 0:0.8 would compute slot 8, which belongs to 0:1.0.
    if (location.device >= kDevices || location.function >= kFunctionsPerDevice)
        return nullptr;
    return bySlot_[slot(location)];
}

const PciConfigSpace::Function *PciConfigSpace::find(Location location) const
{
    return const_cast<PciConfigSpace *>(this)->find(location);
}

// Goes through the span one 4 KiB slot at a time. A present function gets all its read-only fields
// back, however little of it was touched; an absent one has just the touched bytes refilled. For
// offset 0x1FFC and length 8 the pieces are 0x1FFC-0x1FFF in slot 1 and 0x2000-0x2003 in slot 2.
void PciConfigSpace::settle(uint64_t offset, uint64_t length)
{
    if (length == 0 || offset >= kBusLength)
        return;
    uint64_t end = std::min(kBusLength, offset + length);
    for (uint64_t at = offset; at < end;) {
        uint64_t slotStart = at & ~(kFunctionLength - 1);
        uint64_t slotEnd = std::min(end, slotStart + kFunctionLength);
        // Dividing the offset by 4 KiB gives the same number as slot(): 0xFC000 / 0x1000 = 252 =
        // 31 * 8 + 4.
        Function *function = bySlot_[at / kFunctionLength];
        if (function != nullptr)
            function->restoreReadOnly();
        else
            std::memset(bytes_.data() + at, kNoFunction, slotEnd - at);
        at = slotEnd;
    }
}

} // namespace sim
