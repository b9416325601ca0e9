#include "sim/core/BoardBuilder.h"

#include <fmt/format.h>

#include <algorithm>

#include "sim/core/BoundedFile.h"
#include "sim/core/DefaultProfile.h"
#include "sim/core/FaultRule.h"
#include "sim/core/FileError.h"
#include "sim/core/NamedMutexes.h"
#include "sim/core/ProfileError.h"
#include "sim/core/ProfileNode.h"
#include "sim/core/ProfileOverlay.h"
#include "sim/devices/Cmos.h"
#include "sim/devices/Ddr5Pmic.h"
#include "sim/devices/DelayPort.h"
#include "sim/devices/FlashChip.h"
#include "sim/devices/GraphicsRatioRegisters.h"
#include "sim/devices/OcMailbox.h"
#include "sim/devices/PackagePower.h"
#include "sim/devices/PadRails.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/PciConfigSpace.h"
#include "sim/devices/Pm1EventBlock.h"
#include "sim/devices/PostCodePort.h"
#include "sim/devices/RailRegulator.h"
#include "sim/devices/SmbusDevice.h"
#include "sim/devices/SmbusHost.h"
#include "sim/devices/SmiCommandPort.h"
#include "sim/devices/SuperIo.h"
#include "sim/devices/VoltageRegulator.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/FlashDescriptors.h"
#include "sim/firmware/FlashSmi.h"
#include "sim/firmware/GlobalLockFirmware.h"
#include "sim/firmware/SecureFlash.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableService.h"
#include "sim/firmware/VariableStore.h"

namespace sim {

namespace {

const Json kAbsentSection = Json::object();

// An optional section: absent reads as an empty object, so every key in it takes its default.
ProfileNode section(const ProfileNode &root, const std::string &name)
{
    if (!root.has(name))
        return ProfileNode(kAbsentSection, name, root.source(), root.keys());
    ProfileNode node = root[name];
    if (!node.json().is_object())
        node.fail("an object");
    return node;
}

void addClock(Board &board, const ProfileNode &clock)
{
    // A query that costs no time leaves the tick count standing still, and a library that waits
    // for it to move would wait for ever.
    const char *key = "tickCountQueryMicroseconds";
    if (clock.has(key) && clock[key].number() == 0)
        clock[key].fail("a number of at least 1");
    board.clock().setTickQueryCost(clock.numberOr(key, Clock::kDefaultTickQueryMicroseconds));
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

// The processor's overclocking mailbox on MSR 0x150, when the profile has an "ocMailbox" section;
// without one the MSR raises #GP as on a processor that has no such mailbox.
void addOcMailbox(Board &board, const ProfileNode &root)
{
    if (!root.has(OcMailbox::kSection))
        return;
    if (board.msrs().values().count(OcMailbox::kMsr) != 0)
        root.failAt("msrs.0x150", "a plain value", "none: MSR 0x150 is the mailbox of the ocMailbox section");
    OcMailbox &mailbox = board.emplace<OcMailbox>(OcMailbox::kComponentName,
                                                  section(root, OcMailbox::kSection), board.clock());
    board.msrs().attach(OcMailbox::kMsr, mailbox);
    board.addPersistent(mailbox);
}

// The package power registers 0x606, 0x610, 0x611 and 0x614, when the profile has a "packagePower"
// section; without one they raise #GP as on a processor that has none.
void addPackagePower(Board &board, const ProfileNode &root)
{
    if (!root.has(PackagePower::kSection))
        return;
    for (uint32_t msr : PackagePower::kMsrs) {
        if (board.msrs().exists(msr))
            root.failAt(fmt::format("msrs.0x{:X}", msr), "a plain value",
                        "none: the packagePower section gives this register");
    }
    PackagePower &power = board.emplace<PackagePower>(PackagePower::kComponentName,
                                                      section(root, PackagePower::kSection), board.clock());
    for (uint32_t msr : PackagePower::kMsrs)
        board.msrs().attach(msr, power);
    board.addPersistent(power);
}

void addChipset(Board &board, const ProfileNode &chipset, const ProfileNode &cmosSection)
{
    auto smiPort = uint16_t(chipset.numberOr("smiCommandPort", SmiCommandPort::kDefaultPort, 0xFFFF));
    SmiCommandPort &apm = board.emplace<SmiCommandPort>(SmiCommandPort::kComponentName, board.smi());
    board.io().claim(smiPort, smiPort, apm, SmiCommandPort::kComponentName);

    Cmos &cmos = board.emplace<Cmos>(Cmos::kComponentName, cmosSection);
    board.io().claim(Cmos::kIndexPort, Cmos::kDataPort, cmos, Cmos::kComponentName);
    board.addPersistent(cmos);
}

// The progress-code ports 0x80 and 0xE0, with the codes the profile's "postCodes" section kept.
void addPostCodes(Board &board, const ProfileNode &postCodes)
{
    for (auto [port, name] :
         {std::pair{PostCodePort::kPort, PostCodePort::kComponentName},
          std::pair{PostCodePort::kFlashRequestPort, PostCodePort::kFlashRequestComponentName}}) {
        PostCodePort &codes = board.emplace<PostCodePort>(name, port, postCodes);
        board.io().claim(port, port, codes, name);
        board.addPersistent(codes);
    }
}

// The BIOS flash behind its window at the top of the 4 GiB space and the firmware's flash SMIs
// 0x20-0x24, when the profile has a "flash" section (FlashChip.h, FlashSmi.h); a relative image
// path is found beside the profile file `savePath`.
void addFlash(Board &board, const ProfileNode &root, const std::string &savePath)
{
    if (!root.has(FlashChip::kSection))
        return;
    const ProfileNode flash = section(root, FlashChip::kSection);
    FlashChip &chip = board.emplace<FlashChip>(FlashChip::kComponentName, flash, savePath);
    board.memory().addDevice("bios flash", FlashChip::kWindowBase, chip);
    board.addPersistent(chip);
    FlashSmi &service = board.emplace<FlashSmi>(FlashSmi::kComponentName, board.memory(), chip,
                                                board.component<Cmos>(Cmos::kComponentName), flash);
    for (uint8_t command : FlashSmi::kCommands)
        board.smi().attach(command, service);
    board.addPersistent(service);
}

// The KFLH and KNVB descriptors the DSDT points at, with the flash services' buffers they name
// (FlashDescriptors.h), on a board whose DSDT publishes them; the profile must declare RAM behind them.
void addFlashDescriptors(Board &board, const ProfileNode &root)
{
    if (!root.has("acpi"))
        return;
    const ProfileNode acpi = section(root, "acpi");
    if (acpi.has("dsdt") && acpi["dsdt"].string() == AcpiTables::kDsdtWithoutFlashDescriptors)
        return;
    if (const char *missing = FlashDescriptors::install(board.memory()))
        root.failAt("memory.ram", "no RAM behind the " + std::string(missing),
                    "RAM at 0x7FD10000-0x7FD7FFFF for the flash services' descriptors and buffers");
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
    Pm1EventBlock &pm1 =
        board.emplace<Pm1EventBlock>(Pm1EventBlock::kComponentName, section(acpi, "pm1"), board.clock());
    board.io().claim(pm1.base(), uint16_t(pm1.base() + Pm1EventBlock::kEventBlockLength - 1), pm1,
                     Pm1EventBlock::kComponentName);
    board.io().claim(uint16_t(pm1.base() + Pm1EventBlock::kReleaseOffset),
                     uint16_t(pm1.base() + Pm1EventBlock::kReleaseOffset), pm1, "pm1-release");

    AcpiTables &tables = board.emplace<AcpiTables>(AcpiTables::kComponentName, acpi, smiPort, pm1.base(),
                                                   board.memory(), board.firmwareTables());
    tables.setFirmwareTableService(AcpiTables::firmwareTableServiceFromProfile(kernel32));
    board.emplace<GlobalLockFirmware>(GlobalLockFirmware::kComponentName, section(acpi, "globalLock"),
                                      tables.globalLock(), board.clock(), board.memory(), pm1);
}

// The kernel32 stand-in's named mutexes, and the holds of another hardware tool that the profile's
// "kernel32": {"mutexes": {...}} gives (NamedMutexes.h).
void addMutexes(Board &board, const ProfileNode &root)
{
    const ProfileNode kernel32 = section(root, "kernel32");
    board.emplace<NamedMutexes>(NamedMutexes::kComponentName, section(kernel32, NamedMutexes::kSection),
                                board.clock(), board.accessLog());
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

// The PCH's SMBus host controller at the I/O base its PCI function publishes ("pci.smbus.ioBase"),
// the devices on its bus ("smbus": {"busyMs", "transferMicroseconds", "devices"}; SmbusHost.h) and
// the delay port its callers read between polls. A board without the section has the controller
// with nothing on its bus.
void addSmbus(Board &board, const ProfileNode &root)
{
    const ProfileNode smbus = section(root, "smbus");
    static_assert(SmbusHost::kIoLength == PciConfigSpace::kSmbusIoLength);
    uint16_t base = PciConfigSpace::smbusIoBaseFromProfile(section(root, PciConfigSpace::kSection));
    SmbusHost &host = board.emplace<SmbusHost>(SmbusHost::kComponentName, smbus, base, board.clock());
    board.io().claim(base, uint16_t(base + SmbusHost::kIoLength - 1), host, SmbusHost::kComponentName);
    if (smbus.has("devices")) {
        for (const ProfileNode &entry : smbus["devices"].elements()) {
            uint8_t address = SmbusDevice::addressFromProfile(entry);
            if (host.device(address) != nullptr)
                entry.failAt(entry.key() + ".address", fmt::format("0x{:02X}", address),
                             "an address no other SMBus device answers at");
            host.attach(board.emplace<SmbusDevice>(SmbusHost::deviceComponentName(address), entry));
        }
    }
    board.addPersistent(host);

    DelayPort &delay = board.emplace<DelayPort>(DelayPort::kComponentName);
    board.io().claim(DelayPort::kPort, DelayPort::kPort, delay, DelayPort::kComponentName);
}

// The board's regulators over the SMBus devices at their addresses (0x20 the core and graphics
// rails, 0x10 the CPU input, PLL termination and memory controller rails, 0x48-0x4B the memory
// modules' PMICs), and the rails the PCH pads switch: the voltages their registers make now.
void addRegulators(Board &board)
{
    const SmbusHost &host = board.component<SmbusHost>(SmbusHost::kComponentName);
    if (SmbusDevice *device = host.device(VoltageRegulator::kAddress))
        board.emplace<VoltageRegulator>(VoltageRegulator::kComponentName, *device);
    if (SmbusDevice *device = host.device(RailRegulator::kAddress))
        board.emplace<RailRegulator>(RailRegulator::kComponentName, *device);
    for (unsigned position = 0; position < Ddr5Pmic::kPositions; position++) {
        if (SmbusDevice *device = host.device(uint8_t(Ddr5Pmic::kFirstAddress + position)))
            board.emplace<Ddr5Pmic>(Ddr5Pmic::componentName(position), *device);
    }
    if (const PchGpio *gpio = board.find<PchGpio>(PchGpio::kComponentName))
        board.emplace<PadRails>(PadRails::kComponentName, *gpio);
}

// The hardware monitor's CPU core voltage (and MSR 0x198) follows what the core regulator makes:
// the profile gives the reading at power-on, and once software writes a register of the core rail
// the reading is the rail's new output, up to the most the monitor's input can read. A change of the
// processor's request moves the reading by as much as it moves the rail's output: the offset that
// moved the request moves the voltage the processor asks for at every load, the board's at its desk
// as much as the rail's under load.
void followCoreRegulator(Board &board)
{
    auto *regulator = board.find<VoltageRegulator>(VoltageRegulator::kComponentName);
    auto *sio = board.find<SuperIo>(SuperIo::kComponentName);
    if (regulator == nullptr || sio == nullptr)
        return;
    const auto setReading = [sio](int64_t millivolts) {
        sio->setRail(SuperIo::Rail::Vcore,
                     uint32_t(std::clamp<int64_t>(millivolts, 0, sio->highestRail(SuperIo::Rail::Vcore))));
    };
    regulator->setOutputListener([setReading](VoltageRegulator::Rail rail, int millivolts) {
        if (rail == VoltageRegulator::Rail::Core)
            setReading(millivolts);
    });
    regulator->setRequestListener([sio, setReading](VoltageRegulator::Rail rail, int change) {
        if (rail == VoltageRegulator::Rail::Core)
            setReading(int64_t(sio->railSetting(SuperIo::Rail::Vcore)) + change);
    });
}

// The processor asks the core regulator on the SVID bus for its cores' voltage on the core rail and
// its graphics' on the graphics rail: the request under load moved by the voltage offset of the
// domain (OcMailbox::kCoreDomain, kGraphicsDomain) that the mailbox has in force. The board is built
// with the request the saved offsets make (the rest of the board, the monitor's reading among it,
// was saved as they left it), and every VF write that changes a domain's settings moves it again.
void followProcessorRequests(Board &board)
{
    auto *mailbox = board.find<OcMailbox>(OcMailbox::kComponentName);
    auto *regulator = board.find<VoltageRegulator>(VoltageRegulator::kComponentName);
    if (mailbox == nullptr || regulator == nullptr)
        return;
    struct Supply {
        VoltageRegulator::Rail rail;
        uint8_t domain;
        int requestMillivolts; // without an offset
    };
    static constexpr Supply kSupplies[] = {
        {VoltageRegulator::Rail::Core, OcMailbox::kCoreDomain,
         VoltageRegulator::kDefaultCoreRequestMillivolts},
        {VoltageRegulator::Rail::Graphics, OcMailbox::kGraphicsDomain,
         VoltageRegulator::kDefaultGraphicsRequestMillivolts},
    };
    const auto request = [mailbox](const Supply &supply) {
        const std::optional<OcMailbox::VfSettings> vf = mailbox->vf(supply.domain);
        const int offset = vf ? vf->offsetMicrovolts() : 0;
        return VoltageRegulator::identifierMillivolts(
            VoltageRegulator::requestIdentifier(supply.requestMillivolts * 1000 + offset));
    };
    for (const Supply &supply : kSupplies)
        if (mailbox->vf(supply.domain))
            regulator->setProcessorRequestMillivolts(supply.rail, request(supply));
    mailbox->setVfListener([regulator, request](uint8_t domain) {
        for (const Supply &supply : kSupplies)
            if (supply.domain == domain)
                regulator->receiveProcessorRequest(supply.rail, request(supply));
    });
}

// The firmware's secure-flash SMIs (0x1D-0x1F) and its UEFI variable service (SMI 0xEF), each when
// the profile has its section. Both take their buffers' addresses from the caller's registers.
void addFlashServices(Board &board, const ProfileNode &root)
{
    if (root.has(SecureFlash::kSection)) {
        auto &secure = board.emplace<SecureFlash>(SecureFlash::kComponentName,
                                                  section(root, SecureFlash::kSection), board.memory());
        for (uint8_t command :
             {SecureFlash::kLoadCommand, SecureFlash::kQueryCommand, SecureFlash::kVerifyCommand})
            board.smi().attach(command, secure);
    }
    if (root.has(VariableService::kSection)) {
        auto &service = board.emplace<VariableService>(
            VariableService::kComponentName, section(root, VariableService::kSection), board.memory(),
            board.component<VariableStore>(VariableStore::kComponentName));
        board.smi().attach(VariableService::kSmiCommand, service);
    }
}

// Bus 0 of PCI configuration space behind the ECAM window. A profile without the pci section
// describes a board whose configuration window is not mapped.
void addPci(Board &board, const ProfileNode &root)
{
    if (!root.has(PciConfigSpace::kSection))
        return;
    auto &pci = board.emplace<PciConfigSpace>(PciConfigSpace::kComponentName,
                                              section(root, PciConfigSpace::kSection));
    board.memory().addDevice("pci-ecam bus 0", pci.ecamBase(), pci);
}

// The PCH GPIO communities in the sideband window; absent without the pchGpio section.
void addPchGpio(Board &board, const ProfileNode &root)
{
    if (!root.has(PchGpio::kSection))
        return;
    auto &gpio = board.emplace<PchGpio>(PchGpio::kComponentName, section(root, PchGpio::kSection));
    for (const auto &community : gpio.communities())
        board.memory().addDevice(fmt::format("pch-gpio community 0x{:X}", community->portId()),
                                 gpio.communityBase(*community), *community);
    board.addPersistent(gpio);
}

// The host bridge's graphics ratio registers; absent without the graphicsRatio section.
void addGraphicsRatio(Board &board, const ProfileNode &root)
{
    if (!root.has(GraphicsRatioRegisters::kSection))
        return;
    auto &registers = board.emplace<GraphicsRatioRegisters>(GraphicsRatioRegisters::kComponentName,
                                                            section(root, GraphicsRatioRegisters::kSection));
    board.memory().addDevice("graphics-ratio registers", registers.page(), registers);
    board.addPersistent(registers);
}

// The Super I/O chip on its three port ranges, with the sensors its monitor reads and MSR 0x198 that
// carries the core voltage (SuperIo.h); absent without the superIo section or with "present": false.
// Its fan headers show their mode on PCH pads, and the firmware uses it while it holds the global lock.
void addSuperIo(Board &board, const ProfileNode &root)
{
    if (!root.has(SuperIo::kSection))
        return;
    const ProfileNode chip = section(root, SuperIo::kSection);
    if (!chip.booleanOr("present", true)) {
        chip.acceptAll();
        return;
    }
    if (board.msrs().exists(SuperIo::kPerfStatusMsr))
        root.failAt("msrs.0x198", "a plain value",
                    "none: MSR 0x198 carries the superIo section's core voltage");
    auto &sio = board.emplace<SuperIo>(SuperIo::kComponentName, chip, board.clock());
    board.io().claim(SuperIo::kConfigIndexPort, SuperIo::kConfigDataPort, sio, "super-io config");
    board.io().claim(SuperIo::kHwmIndexPort, SuperIo::kHwmDataPort, sio, "super-io hwm");
    board.io().claim(SuperIo::kWindowBase, SuperIo::kWindowLast, sio, "super-io hwm window");
    board.msrs().attach(SuperIo::kPerfStatusMsr, sio);
    board.addPersistent(sio);
    // The watchdog resets the board, and the board's reset brings the chip back as at power-on.
    sio.attachResetLine([&board] { board.reset(); });
    board.onReset([&sio] { sio.powerOnReset(); });
    if (auto *gpio = board.find<PchGpio>(PchGpio::kComponentName))
        sio.attachSensePads(*gpio);
    if (auto *lock = board.find<GlobalLockFirmware>(GlobalLockFirmware::kComponentName))
        sio.attachFirmware(*lock);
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
    return parseProfile(text, source);
}

std::unique_ptr<Board> BoardBuilder::build(const Json &document, const std::string &source,
                                           const std::string &savePath)
{
    // An overlay is built as the profile it makes of its base; messages name its keys as written.
    const LoadedProfile loaded = loadProfile(document, source, savePath);
    try {
        auto board = buildResolved(loaded.profile, source, savePath);
        if (loaded.overlay)
            board->setOverlay(loaded.base, loaded.written, savePath);
        return board;
    } catch (const ProfileError &e) {
        throw ProfileError(loaded.asWritten(e.what()));
    }
}

std::unique_ptr<Board> BoardBuilder::buildResolved(const Json &profile, const std::string &source,
                                                   const std::string &savePath)
{
    ProfileKeys keys;
    ProfileNode root(profile, "", source, &keys);
    if (!profile.is_object())
        root.fail("an object describing the board");
    auto board = std::make_unique<Board>();
    try {
        ProfileNode identity = section(root, "board");
        std::string name = identity.has("name") ? identity["name"].string() : "unnamed board";
        // What the board is, for the people who read the profile.
        identity.declareKnown({"vendor", "processor", "chipset"});
        board->setResetCount(identity.numberOr("resets", 0));

        addClock(*board, section(root, "clock"));
        addMemory(*board, section(root, "memory"));
        addProcessor(*board, section(root, "msrs"), section(root, "cpuid"));
        addOcMailbox(*board, root);
        addPackagePower(*board, root);
        addChipset(*board, section(root, "chipset"), section(root, "cmos"));
        addPostCodes(*board, section(root, PostCodePort::kSection));
        addAcpi(*board, root);
        addMutexes(*board, root);
        addVariables(*board, root);
        addFlashServices(*board, root);
        addPci(*board, root);
        addPchGpio(*board, root);
        addGraphicsRatio(*board, root);
        addSmbus(*board, root);
        addSuperIo(*board, root);
        addRegulators(*board);
        followProcessorRequests(*board);
        followCoreRegulator(*board);
        addFlash(*board, root, savePath);
        addFlashDescriptors(*board, root);
        addFaults(*board, root);
        // Every reader has looked at its keys now; what none of them asked about is a key the
        // board does not have, most often a misspelt one whose setting would silently keep its default.
        keys.checkAllKnown(profile, source);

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
    std::vector<uint8_t> bytes;
    try {
        bytes = readBoundedFile(path, kProfileFileLimit, "a board profile");
    } catch (const FileError &e) {
        throw ProfileError(e.what());
    }
    const std::string text(bytes.begin(), bytes.end());
    auto board = build(parse(text, path), path, path);
    board->setForm(ProfileForm::of(text));
    return board;
}

std::unique_ptr<Board> BoardBuilder::buildDefault()
{
    return build(parse(std::string(defaultProfileText()), kDefaultProfileSource), kDefaultProfileSource, "");
}

} // namespace sim
