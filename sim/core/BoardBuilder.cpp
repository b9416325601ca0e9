#include "sim/core/BoardBuilder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "sim/core/Cmos.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/FaultRule.h"
#include "sim/core/PostCodePort.h"
#include "sim/core/ProfileError.h"
#include "sim/core/ProfileNode.h"
#include "sim/core/SmiCommandPort.h"
#include "sim/devices/Pm1EventBlock.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"

namespace sim {

namespace {

const Json kAbsentSection = Json::object();

// An optional section: absent reads as an empty object, so every key in it takes its default.
ProfileNode section(const ProfileNode &root, const std::string &name)
{
    if (!root.has(name))
        return ProfileNode(kAbsentSection, name, root.source());
    ProfileNode node = root[name];
    if (!node.json().is_object())
        node.fail("an object");
    return node;
}

void addClock(Board &board, const ProfileNode &clock)
{
    board.clock().setTickQueryCost(
        clock.numberOr("tickCountQueryMicroseconds", Clock::kDefaultTickQueryMicroseconds));
}

void addMemory(Board &board, const ProfileNode &memory)
{
    if (memory.has("ram")) {
        for (const ProfileNode &ram : memory["ram"].elements()) {
            std::string name = ram.has("name") ? ram["name"].string() : ram.key();
            board.memory().addRam(name, ram["base"].number(), ram["length"].number());
        }
    }
    if (memory.has("allocationWindow")) {
        ProfileNode window = memory["allocationWindow"];
        board.memory().setAllocationWindow(window["base"].number(), window["last"].number());
    }
}

void addProcessor(Board &board, const ProfileNode &msrs, const ProfileNode &cpuid)
{
    for (const auto &[key, value] : msrs.members())
        board.msrs().seed(uint32_t(msrs.numberFromKey(key, UINT32_MAX)), value.number());
    board.addPersistent(board.msrs());

    for (const auto &[key, value] : cpuid.members()) {
        std::size_t slash = key.find('/');
        uint32_t leaf = uint32_t(cpuid.numberFromKey(key.substr(0, slash), UINT32_MAX));
        if (!value.json().is_array() || value.json().size() != 4)
            value.fail("[eax, ebx, ecx, edx]");
        Cpuid::Registers regs;
        for (std::size_t i = 0; i < 4; i++)
            regs[i] = uint32_t(value.at(i).number(UINT32_MAX));
        if (slash == std::string::npos)
            board.cpuid().set(leaf, regs);
        else
            board.cpuid().set(leaf, uint32_t(cpuid.numberFromKey(key.substr(slash + 1), UINT32_MAX)), regs);
    }
}

void addChipset(Board &board, const ProfileNode &chipset, const ProfileNode &cmosSection)
{
    auto smiPort = uint16_t(chipset.numberOr("smiCommandPort", SmiCommandPort::kDefaultPort, 0xFFFF));
    SmiCommandPort &apm = board.emplace<SmiCommandPort>("smi-command-port", board.smi());
    board.io().claim(smiPort, smiPort, apm, "smi-command-port");

    Cmos &cmos = board.emplace<Cmos>("cmos", cmosSection);
    board.io().claim(Cmos::kIndexPort, Cmos::kDataPort, cmos, "cmos");
    board.addPersistent(cmos);

    PostCodePort &post = board.emplace<PostCodePort>("post-codes");
    board.io().claim(PostCodePort::kPort, PostCodePort::kPort, post, "post-codes");
}

// The firmware's ACPI tables, the PM1a event block they point at, and the firmware's side of the
// global lock. "acpi": {"rsdp", "tables", "pm1": {...}, "globalLock": {...}}; the kernel32 section
// says whether GetSystemFirmwareTable hands out copies of the tables. A profile without the acpi
// section describes a board without ACPI tables, on which the service has nothing to hand out.
void addAcpi(Board &board, const ProfileNode &root)
{
    const ProfileNode kernel32 = section(root, "kernel32");
    if (!root.has("acpi")) {
        board.firmwareTables().setServiceAvailable(AcpiTables::firmwareTableServiceFromProfile(kernel32) !=
                                                   AcpiTables::FirmwareTableService::Absent);
        return;
    }
    const ProfileNode acpi = section(root, "acpi");
    const ProfileNode chipset = section(root, "chipset");
    auto smiPort = uint16_t(chipset.numberOr("smiCommandPort", SmiCommandPort::kDefaultPort, 0xFFFF));
    Pm1EventBlock &pm1 = board.emplace<Pm1EventBlock>("pm1", section(acpi, "pm1"), board.clock());
    board.io().claim(pm1.base(), uint16_t(pm1.base() + Pm1EventBlock::kEventBlockLength - 1), pm1, "pm1");
    board.io().claim(uint16_t(pm1.base() + Pm1EventBlock::kReleaseOffset),
                     uint16_t(pm1.base() + Pm1EventBlock::kReleaseOffset), pm1, "pm1-release");

    AcpiTables &tables =
        board.emplace<AcpiTables>("acpi", acpi, smiPort, pm1.base(), board.memory(), board.firmwareTables());
    tables.setFirmwareTableService(AcpiTables::firmwareTableServiceFromProfile(kernel32));
    board.emplace<GlobalLockFirmware>("global-lock", section(acpi, "globalLock"), tables.globalLock(),
                                      board.clock(), board.memory(), pm1);
}

// The UEFI variable store, and the mailbox SMI that serves its fields when the profile places one
// ("variableMailbox": {"address": ...}, the value the DSDT publishes as RAMB). Without that section
// SMI 0x90 is left free, for boards whose tests bring their own firmware service.
void addVariables(Board &board, const ProfileNode &root)
{
    const Json none = Json::array();
    ProfileNode entries = root.has(VariableStore::kSection)
                              ? root[VariableStore::kSection]
                              : ProfileNode(none, VariableStore::kSection, root.source());
    VariableStore &store = board.emplace<VariableStore>(VariableStore::kComponentName, entries);
    board.addPersistent(store);
    if (!root.has(VariableMailbox::kSection))
        return;
    ProfileNode mailbox = section(root, VariableMailbox::kSection);
    uint64_t address = mailbox.numberOr("address", VariableMailbox::kDefaultAddress, UINT32_MAX);
    std::vector<uint8_t> probe(VariableMailbox::kRequestSize);
    if (!board.memory().readBytes(address, probe))
        mailbox.failAt(mailbox.key() + ".address", fmt::format("0x{:X}", address),
                       "an address with RAM for the 272-byte request behind it");
    auto &service =
        board.emplace<VariableMailbox>(VariableMailbox::kComponentName, board.memory(), store, address);
    board.smi().attach(VariableMailbox::kSmiCommand, service);
}

void addFaults(Board &board, const ProfileNode &root)
{
    if (!root.has("faults"))
        return;
    for (const ProfileNode &rule : root["faults"].elements())
        board.faults().add(FaultRule::fromProfile(rule));
}

} // namespace

Json BoardBuilder::parse(const std::string &text, const std::string &source)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        throw ProfileError(source + ": not valid JSON: " + e.what());
    }
}

std::unique_ptr<Board> BoardBuilder::build(const Json &profile, const std::string &source,
                                           const std::string &savePath)
{
    ProfileNode root(profile, "", source);
    if (!profile.is_object())
        root.fail("an object describing the board");
    auto board = std::make_unique<Board>();
    try {
        ProfileNode identity = section(root, "board");
        std::string name = identity.has("name") ? identity["name"].string() : "unnamed board";

        addClock(*board, section(root, "clock"));
        addMemory(*board, section(root, "memory"));
        addProcessor(*board, section(root, "msrs"), section(root, "cpuid"));
        addChipset(*board, section(root, "chipset"), section(root, "cmos"));
        addAcpi(*board, root);
        addVariables(*board, root);
        addFaults(*board, root);

        board->setOrigin(profile, name, savePath);
    } catch (const ProfileError &) {
        throw;
    } catch (const BoardError &e) {
        throw ProfileError(source + ": " + e.what());
    } catch (const Json::exception &e) {
        throw ProfileError(source + ": " + e.what());
    }
    return board;
}

std::unique_ptr<Board> BoardBuilder::buildFromFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ProfileError(path + ": cannot be read: " + std::strerror(errno));
    std::stringstream text;
    text << file.rdbuf();
    return build(parse(text.str(), path), path, path);
}

std::unique_ptr<Board> BoardBuilder::buildDefault()
{
    return build(parse(std::string(defaultProfileText()), kDefaultProfileSource), kDefaultProfileSource, "");
}

} // namespace sim
