/*
 * Works out from a recording's calls what the recorded machine's registers, tables, variables and
 * flash held, and writes it as a JSON overlay on a base board's profile. Decoder::run() goes
 * through the records once and in order, following index ports, bank selections, bus transfers and
 * mailbox requests, because the meaning of a data access depends on the writes before it. For most
 * state the first value read counts, and only if the program had not written there before.
 * Afterwards overlay() turns the gathered state into profile sections, and flash() lays the flash
 * bytes read over the base's image. pinFans() is a later step of its own: it needs a board with
 * the overlay already applied and adds the fan speeds that still differ.
 */
#include "tools/zlboard/RecordingImport.h"

#include "tools/common/JsonStyle.h"
#include "tools/common/ToolError.h"

#include "sim/core/Board.h"
#include "sim/core/Cpuid.h"
#include "sim/devices/Cmos.h"
#include "sim/devices/FlashChip.h"
#include "sim/devices/OcMailbox.h"
#include "sim/devices/PchGpio.h"
#include "sim/devices/Pm1EventBlock.h"
#include "sim/devices/SuperIo.h"
#include "sim/firmware/AcpiDsdtAml.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/DefaultRom.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableMailbox.h"
#include "sim/firmware/VariableStore.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>

namespace zlboard::RecordingImport {

namespace {

using sim::superio::ConfigSpace;
using sim::superio::HardwareMonitor;

constexpr uint16_t kPciAddressPort = 0xCF8;
constexpr uint16_t kPciDataPort = 0xCFC;
constexpr uint8_t kSmbusCompleted = 0x02;
constexpr uint8_t kSmbusBusy = 0x01;
constexpr uint8_t kSmbusErrors = 0x1C;
constexpr uint8_t kSmbusStart = 0x40;
constexpr uint8_t kSmbusByteData = 2;         // host control bits 4-2
constexpr uint8_t kGlobalRegisters = 0xFF;    // the "device" of the Super I/O's global registers
constexpr uint64_t kFlashWindow = 0xFF000000; // the flash at the top of the 4 GiB space
constexpr uint64_t kSidebandLength = uint64_t(256) * sim::PchGpio::kPortWindow; // every port id's block

std::string hexByte(unsigned value)
{
    return fmt::format("0x{:02X}", value);
}

// The board's registers as the recording first saw them: a value read before any write of the
// register, and nothing for one whose first access was a write.
template <class Key> class FirstReads {
  public:
    // emplace() leaves an existing entry alone, so the first value stays. Read 5, write, read 7
    // keeps 5; write, read 7 keeps nothing, since the 7 may be the program's own.
    void read(const Key &key, uint64_t value)
    {
        if (written_.count(key) == 0)
            values_.emplace(key, value);
    }
    void write(const Key &key)
    {
        // A key that already has a value needs no mark: that value was read before this write and
        // remains valid.
        if (values_.count(key) == 0)
            written_.insert(key);
    }
    const std::map<Key, uint64_t> &values() const { return values_; }
    std::optional<uint64_t> find(const Key &key) const
    {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
    }

  private:
    std::map<Key, uint64_t> values_;
    std::set<Key> written_;
};

// The SMBus controller as the recorded port accesses drive it. `command` and `slave` hold the last
// bytes written until a start turns them into a Transfer, and `registers` is keyed by device
// address and command byte.
struct Smbus {
    struct Transfer {
        uint8_t address; // 7-bit
        uint8_t command;
        bool read;
        // Set once a status read showed completion; the data register counts as the device's
        // answer only from then on.
        bool done = false;
    };
    uint16_t ioBase = 0;
    uint8_t command = 0;
    uint8_t slave = 0;
    std::optional<Transfer> transfer;
    FirstReads<std::pair<uint8_t, uint8_t>> registers;
    std::set<uint8_t> answered;
    std::set<uint8_t> silent; // no acknowledgement: device error
};

// What the overclocking mailbox answered: each request with the run bit, the busy reads that
// followed it and the first reply. A setting counts as the processor's only when it was read before
// a command of the recording changed it.
struct OcMailboxReads {
    std::optional<uint64_t> request; // run, not answered yet
    uint32_t busyReads = 0;
    std::optional<uint32_t> busyPolls;      // of the first command answered
    std::map<uint8_t, uint32_t> capability; // by domain, the first answer
    FirstReads<uint8_t> vf;                 // the VF word of each domain
    std::set<uint8_t> absent;               // domains the processor said it does not have
    FirstReads<int> fivr;
    FirstReads<int> avx;
    bool locked = false;
};

// A field of a UEFI variable asked for through the mailbox: `size` bytes from `offset`. The
// recorded field writes are kept in the same form.
struct VariableRead {
    std::string name;
    sim::Guid guid;
    uint32_t offset;
    uint32_t size;
};

// Gathers the recorded state and renders it. run() must come before overlay() and flash(), which
// only read what it left and compare it with the base board.
class Decoder {
  public:
    Decoder(const Recording &recording, sim::Board &base) : recording_(recording), base_(base)
    {
        Json profile = base.profile();
        ecamBase_ = number(profile, {"pci", "ecamBase"}, 0xC0000000);
        smbus_.ioBase = uint16_t(number(profile, {"pci", "smbus", "ioBase"}, 0xEFA0));
        smiPort_ = uint16_t(number(profile, {"chipset", "smiCommandPort"}, 0xB2));
        // The program may read the monitor before it selects a bank, so the bank starts as the
        // base has it selected. Without this chip in the base it starts as 0.
        if (const sim::SuperIo *chip = base.find<sim::SuperIo>(sim::SuperIo::kComponentName))
            bank_ = chip->hwmSelect() & HardwareMonitor::kBankMask;
        if (const auto *gpio = base.find<sim::PchGpio>(sim::PchGpio::kComponentName))
            sideband_ = gpio->sidebandBase();
    }

    void run()
    {
        // Records are taken strictly in file order: the index latches and pending requests below
        // hold the state left by the calls before.
        for (const Recording::Record &record : recording_.records()) {
            RecordReader r(recording_, record);
            if (!r.has("call"))
                continue;
            const std::string call = r.text("call");
            if (call == "GetPortVal")
                portRead(r);
            else if (call == "SetPortVal" || call == "SetPortValReg")
                portWrite(r);
            else if (call == "ZLIO_ReadMSR") {
                if (r.succeeded("result"))
                    if (std::optional<uint64_t> value = r.numberOrNull("value", UINT64_MAX)) {
                        const auto msr = uint32_t(r.number("msr", UINT32_MAX));
                        // The overclocking mailbox's MSR is noted here like others and decoded by
                        // ocRead() besides. msrs() later leaves out an MSR that a device model of
                        // the base answers.
                        msrs_.read(msr, *value);
                        if (msr == sim::OcMailbox::kMsr)
                            ocRead(*value);
                    }
            } else if (call == "ZLIO_WriteMSR") {
                const auto msr = uint32_t(r.number("msr", UINT32_MAX));
                // Marked as written whatever the result was, so that a value read afterwards is
                // not taken for the machine's original one. The mailbox, in contrast, follows only
                // writes that succeeded.
                msrs_.write(msr);
                if (msr == sim::OcMailbox::kMsr && r.succeeded("result"))
                    ocWrite(r.number("value", UINT64_MAX));
            } else if (call == "ZlioCpuid")
                cpuidRead(r);
            else if (call == "MapPhysToLin")
                mapped(r);
            else if (call == "UnmapPhysicalMemory")
                unmapped(r);
        }
    }

    Json overlay(const Options &options) const
    {
        // Each step adds its own keys and leaves out a section it learned nothing about. acpi()
        // also writes below "chipset", so a section does not belong to one step alone.
        Json out = Json::object();
        superIo(out);
        smbus(out);
        msrs(out);
        cpuid(out);
        ocMailbox(out);
        pchGpio(out);
        cmos(out);
        pci(out);
        acpi(out);
        variables(out, options.scrubVariables);
        return out;
    }

  private:
    // Follows `path` down from the profile's root: {"pci", "smbus", "ioBase"} takes two objects
    // and then the value. A step that is missing or not an object gives `otherwise`. Text is
    // parsed with base 0, so "0xEFA0" and "61344" are equal.
    static uint64_t number(const Json &profile, std::initializer_list<const char *> path, uint64_t otherwise)
    {
        const Json *at = &profile;
        for (const char *key : path) {
            if (!at->is_object() || !at->contains(key))
                return otherwise;
            at = &(*at)[key];
        }
        if (at->is_number_unsigned())
            return at->get<uint64_t>();
        if (at->is_string())
            return std::stoull(at->get<std::string>(), nullptr, 0);
        return otherwise;
    }

    void portRead(const RecordReader &r)
    {
        auto port = uint16_t(r.number("port", 0xFFFF));
        auto size = unsigned(r.number("size", 4));
        if (!r.succeeded("result"))
            return;
        std::optional<uint64_t> value = r.numberOrNull("value", UINT32_MAX);
        if (!value)
            return;
        // Handled whole rather than byte by byte, since the lane, the distance from 0xCFC, is part
        // of the register's address: a read at 0xCFE starts at lane 2.
        if (port >= kPciDataPort && port < kPciDataPort + 4) {
            pciRead(port - kPciDataPort, size, uint32_t(*value));
            return;
        }
        // A wide access reaches the ports that follow, a byte each.
        for (unsigned i = 0; i < size; i++)
            byteRead(uint16_t(port + i), uint8_t(*value >> (8 * i)));
    }

    void portWrite(const RecordReader &r)
    {
        auto port = uint16_t(r.number("port", 0xFFFF));
        auto size = unsigned(r.number("size", 4));
        auto value = uint32_t(r.number("value", UINT32_MAX));
        // Only a write of four bytes sets the configuration address. A narrower one goes on to
        // byteWrite() and leaves the latch as it was.
        if (port == kPciAddressPort && size == 4) {
            pciAddress_ = value;
            return;
        }
        if (port >= kPciDataPort && port < kPciDataPort + 4) {
            // The values written do not matter, only that these bytes are no longer the machine's
            // own. With the address disabled or on another bus nothing is marked.
            if (std::optional<uint32_t> at = pciConfigOffset())
                for (unsigned i = 0; i < size; i++)
                    pciBytes_.write(*at + (port - kPciDataPort) + i);
            return;
        }
        // The SMI that carries out the mailbox request: from here on a mapping of the mailbox
        // shows the answer. The exchange also empties the pending request, so a further SMI
        // without a new request leaves no answer to wait for.
        if (port == smiPort_ && (value & 0xFF) == sim::VariableMailbox::kSmiCommand) {
            mailboxAnswer_ = std::exchange(mailboxRequest_, std::nullopt);
            return;
        }
        for (unsigned i = 0; i < size; i++)
            byteWrite(uint16_t(port + i), uint8_t(value >> (8 * i)));
    }

    // Assigns one byte read to the register behind the port, using the index, device and bank last
    // selected. Ports not handled here are ignored.
    void byteRead(uint16_t port, uint8_t value)
    {
        if (port == sim::Cmos::kDataPort) {
            cmos_.read(cmosIndex_, value);
        } else if (port == ConfigSpace::kDataPort) {
            // Outside configuration mode the data port does not show a register of the chip. The
            // device-select register is passed over because it holds only the program's own
            // choice.
            if (!configMode_ || configIndex_ == ConfigSpace::kDeviceSelect)
                return;
            // Indexes below 0x30 are the same whichever device is selected, so they share one key.
            // With device 4 selected, index 0x20 is filed as {0xFF, 0x20} and index 0x60 as {4,
            // 0x60}.
            uint8_t device = configIndex_ < 0x30 ? kGlobalRegisters : device_;
            config_.read({device, configIndex_}, value);
        } else if (port == HardwareMonitor::kDataPort) {
            if (hwmIndex_ == HardwareMonitor::kBankSelect) {
                // The value read also corrects bank_, since it shows the bank that is really
                // selected, whatever the writes seen so far suggested.
                hwmSelect_.read(0, value);
                bank_ = value & HardwareMonitor::kBankMask;
            } else {
                hwm_.read({bank_, hwmIndex_}, value);
            }
        } else if (port >= HardwareMonitor::kWindowBase && port <= HardwareMonitor::kWindowLast) {
            window_.read(uint8_t(port - HardwareMonitor::kWindowBase), value);
        } else if (port == smbus_.ioBase) {
            smbusStatus(value);
        } else if (port == smbus_.ioBase + 5) {
            // Taken only when the last transfer was a read whose completion a status read has
            // shown; before that the data port may still hold an older byte.
            if (smbus_.transfer && smbus_.transfer->done && smbus_.transfer->read)
                smbus_.registers.read({smbus_.transfer->address, smbus_.transfer->command}, value);
        }
    }

    // The counterpart of byteRead(): index and select writes move the latches, and data writes
    // mark the register as changed. Both must build the same keys, or a changed register would be
    // taken for an original one.
    void byteWrite(uint16_t port, uint8_t value)
    {
        if (port == sim::Cmos::kIndexPort) {
            cmosIndex_ = value & sim::Cmos::kIndexMask;
        } else if (port == sim::Cmos::kDataPort) {
            cmos_.write(cmosIndex_);
        } else if (port == ConfigSpace::kIndexPort) {
            if (!configMode_) {
                // Configuration mode opens after two enter keys in a row; another value in between
                // sets the count back to 0.
                enterKeys_ = value == ConfigSpace::kEnterKey ? enterKeys_ + 1 : 0;
                configMode_ = enterKeys_ >= 2;
            } else if (value == ConfigSpace::kExitKey) {
                // The count is cleared as well, so that entering again takes both keys once more.
                configMode_ = false;
                enterKeys_ = 0;
            } else {
                configIndex_ = value;
            }
        } else if (port == ConfigSpace::kDataPort) {
            if (!configMode_)
                return;
            // Choosing a device is not a change of the board, so it is not marked in config_; it
            // only decides the key of the accesses that follow.
            if (configIndex_ == ConfigSpace::kDeviceSelect)
                device_ = value;
            else
                config_.write({configIndex_ < 0x30 ? kGlobalRegisters : device_, configIndex_});
        } else if (port == HardwareMonitor::kIndexPort) {
            hwmIndex_ = value;
        } else if (port == HardwareMonitor::kDataPort) {
            if (hwmIndex_ == HardwareMonitor::kBankSelect) {
                // The select register itself is board state and gets a mark, while bank_ follows
                // the new value for the accesses after it.
                hwmSelect_.write(0);
                bank_ = value & HardwareMonitor::kBankMask;
            } else {
                hwm_.write({bank_, hwmIndex_});
            }
        } else if (port >= smbus_.ioBase && port < smbus_.ioBase + 0x20) {
            smbusWrite(uint8_t(port - smbus_.ioBase), value);
        }
    }

    void smbusWrite(uint8_t offset, uint8_t value)
    {
        if (offset == 3)
            smbus_.command = value;
        else if (offset == 4)
            smbus_.slave = value;
        else if (offset == 2 && (value & kSmbusStart) != 0) {
            // Only byte-data transfers name one register and one value. Another kind drops the
            // transfer, so that what it leaves in the data port is not taken for a register. A
            // control value of 0x48 passes: the start bit is set and bits 4-2 are 2.
            if (((value >> 2) & 7) != kSmbusByteData) {
                smbus_.transfer.reset();
                return;
            }
            // The slave byte carries the direction in its lowest bit: 0xA1 is a read from address
            // 0x50, 0xA0 a write to it.
            Smbus::Transfer transfer{uint8_t(smbus_.slave >> 1), smbus_.command, (smbus_.slave & 1) != 0};
            // Marked when the write starts, whether or not it is seen to complete, because the
            // register can no longer be counted on to hold its first value.
            if (!transfer.read)
                smbus_.registers.write({transfer.address, transfer.command});
            smbus_.transfer = transfer;
        }
    }

    void smbusStatus(uint8_t status)
    {
        // Only the first status that settles a transfer matters. A busy controller settles
        // nothing, and a transfer already done is not judged again.
        if (!smbus_.transfer || smbus_.transfer->done || (status & kSmbusBusy) != 0)
            return;
        // Tested ahead of the general errors, as this bit is one of kSmbusErrors too. It alone
        // says something about the device, that nobody acknowledged; the other errors drop the
        // transfer without a verdict on the address.
        if ((status & 0x04) != 0) {
            smbus_.silent.insert(smbus_.transfer->address);
            smbus_.transfer.reset();
        } else if ((status & kSmbusErrors) != 0) {
            smbus_.transfer.reset();
        } else if ((status & kSmbusCompleted) != 0) {
            smbus_.transfer->done = true;
            smbus_.answered.insert(smbus_.transfer->address);
        }
    }

    std::optional<uint32_t> pciConfigOffset() const
    {
        // Enabled, bus 0: device << 11 | function << 8 | register, as the ECAM offset's 12-bit form.
        if ((pciAddress_ & 0x80000000u) == 0 || ((pciAddress_ >> 16) & 0xFF) != 0)
            return std::nullopt;
        uint32_t device = (pciAddress_ >> 11) & 0x1F, function = (pciAddress_ >> 8) & 7;
        // The address 0x8000FC20 names device 31, function 4, register 0x20 and gives 0xFC020. The
        // two lowest bits are masked off, as the data port's lane supplies them.
        return device << 15 | function << 12 | (pciAddress_ & 0xFC);
    }

    void pciRead(unsigned lane, unsigned size, uint32_t value)
    {
        // Stored by ECAM offset, the key that snapshots of the ECAM window use in mapped(), so a
        // register reached by both ways is one entry and its first read wins.
        if (std::optional<uint32_t> at = pciConfigOffset())
            for (unsigned i = 0; i < size; i++)
                pciBytes_.read(*at + lane + i, uint8_t(value >> (8 * i)));
    }

    // What the processor answered a CPUID leaf and subleaf with (a Linux program's recording: under
    // Windows the program executes the instruction itself, and the recording holds none).
    void cpuidRead(const RecordReader &r)
    {
        const Json &words = r.json().value("registers", Json());
        // A record without the registers, or with other than four, ends the import with an error
        // that names the line, rather than leaving a leaf half known.
        if (!words.is_array() || words.size() != 4)
            r.fail("registers", "[eax, ebx, ecx, edx]");
        sim::Cpuid::Registers registers{};
        for (std::size_t i = 0; i < 4; i++) {
            if (!words[i].is_number_unsigned() || words[i].get<uint64_t>() > UINT32_MAX)
                r.fail("registers", "[eax, ebx, ecx, edx]");
            registers[i] = words[i].get<uint32_t>();
        }
        // emplace() keeps the first answer of each leaf and subleaf; later ones are dropped even
        // if they differ.
        cpuid_.emplace(
            std::pair(uint32_t(r.number("leaf", UINT32_MAX)), uint32_t(r.number("subleaf", UINT32_MAX))),
            registers);
    }

    void ocWrite(uint64_t value)
    {
        using sim::OcMailbox;
        if (oc_.request)
            return; // the processor is still on the previous command and drops this one
        // Without the run bit the write starts no command, so there is no reply to expect.
        if ((value & OcMailbox::kRunBusy) == 0)
            return;
        oc_.request = value;
        oc_.busyReads = 0;
        // The low 32 bits are the command's data, the next byte the command and the one after it
        // the domain. ocRead() takes the request apart in the same way.
        const auto command = uint8_t(value >> 32), domain = uint8_t(value >> 40);
        // Marked as soon as the command is issued, whatever its reply will be, so that later reads
        // of the setting do not count as the processor's own. The AVX command serves for both
        // directions: with data other than 0 it sets the word, with 0 it asks for it.
        if (command == OcMailbox::kWriteVf)
            oc_.vf.write(domain);
        else if (command == OcMailbox::kSetFivr)
            oc_.fivr.write(0);
        else if (command == OcMailbox::kAvxOffset && uint32_t(value) != 0)
            oc_.avx.write(0);
    }

    void ocRead(uint64_t value)
    {
        using sim::OcMailbox;
        // A read with no command outstanding belongs to no request, so its content cannot be
        // assigned to a setting.
        if (!oc_.request)
            return;
        if ((value & OcMailbox::kRunBusy) != 0) {
            oc_.busyReads++;
            return;
        }
        // The run bit has cleared: this is the reply, and the exchange makes room for the next
        // command.
        const uint64_t request = *std::exchange(oc_.request, std::nullopt);
        // Taken from the first answered command alone. A request followed by two busy reads and
        // then the reply gives 2, and a reply at the first read gives 0.
        if (!oc_.busyPolls)
            oc_.busyPolls = oc_.busyReads;
        // The reply to a request with reserved bits set is not used for settings, though its busy
        // reads were counted above.
        if ((request & OcMailbox::kReservedBits) != 0)
            return;
        const auto command = uint8_t(request >> 32), domain = uint8_t(request >> 40),
                   subIndex = uint8_t(request >> 48);
        const auto completion = uint8_t(value >> 32);
        const auto data = uint32_t(value);
        // One such completion is enough, whichever command it answered, and nothing later in the
        // recording clears it.
        if (completion == OcMailbox::kLocked)
            oc_.locked = true;
        if (command == OcMailbox::kGetCapability || command == OcMailbox::kReadVf) {
            // Only subindex 0 holds the words kept here; replies for others are not mixed in.
            if (subIndex != 0)
                return;
            if (completion == OcMailbox::kInvalidDomain)
                oc_.absent.insert(domain);
            if (completion != OcMailbox::kDone)
                return;
            if (command == OcMailbox::kGetCapability)
                oc_.capability.emplace(domain, data);
            else
                oc_.vf.read(domain, data);
        } else if (completion == OcMailbox::kDone && domain == 0 && subIndex == 0) {
            if (command == OcMailbox::kGetFivr)
                oc_.fivr.read(0, data);
            else if (command == OcMailbox::kAvxOffset && uint32_t(request) == 0)
                oc_.avx.read(0, data);
        }
    }

    // The mailbox's state as its answers showed it: each domain's capability and VF settings, the
    // FIVR and AVX words, the busy reads of a command and whether the part is locked. What the
    // recording never asked stays the base's.
    void ocMailbox(Json &out) const
    {
        using sim::OcMailbox;
        const auto *chip = base_.find<OcMailbox>(OcMailbox::kComponentName);
        if (chip == nullptr)
            return;
        Json section = Json::object();
        // The section gets a key only where the recording differs from the base's mailbox, so
        // equal answers leave it empty and it is not written.
        if (oc_.busyPolls && *oc_.busyPolls != chip->busyPolls())
            section["busyPolls"] = *oc_.busyPolls;
        const bool locked = oc_.locked || chip->locked();
        if (oc_.locked && !chip->locked())
            section["locked"] = true;

        Json domains = Json::object();
        bool changed = false;
        auto domainOf = [&](uint8_t number) {
            auto it = chip->domains().find(number);
            return it != chip->domains().end() ? std::optional(it->second) : std::nullopt;
        };
        // The base's domains and those with an answer, each once and in ascending order. A domain
        // known only as absent is not added, since there is nothing to take away.
        std::set<uint8_t> numbers;
        for (const auto &[number, domain] : chip->domains())
            numbers.insert(number);
        for (const auto &[number, word] : oc_.capability)
            numbers.insert(number);
        for (const auto &[number, word] : oc_.vf.values())
            numbers.insert(uint8_t(number));
        for (uint8_t number : numbers) {
            const std::optional<OcMailbox::Domain> base = domainOf(number);
            const auto capability = oc_.capability.find(number);
            const std::optional<uint64_t> vf = oc_.vf.find(number);
            // Counts as missing only if no capability and no settings were read for it either.
            // Such a domain of the base is then listed as null.
            if (oc_.absent.count(number) != 0 && capability == oc_.capability.end() && !vf) {
                if (base) {
                    domains[std::to_string(number)] = nullptr;
                    changed = true;
                }
                continue;
            }
            OcMailbox::Domain now = base.value_or(OcMailbox::Domain{});
            if (capability != oc_.capability.end()) {
                // The low byte is the highest ratio and bits 8 to 10 are the supported features.
                // 0x553 gives a ratio of 83 with ratio overclocking and voltage offset supported,
                // and no voltage target.
                now.maxRatio = uint8_t(capability->second);
                // A locked part answers no ratio overclocking and no voltage targets whatever the
                // domain supports: those stay as they were.
                if (!locked) {
                    now.ratioOcSupported = (capability->second & 1u << 8) != 0;
                    now.voltageTargetSupported = (capability->second & 1u << 9) != 0;
                }
                now.voltageOffsetSupported = (capability->second & 1u << 10) != 0;
            }
            if (vf)
                now.vf = OcMailbox::VfSettings::fromWord(uint32_t(*vf));
            Json entry = Json::object();
            // A domain the base lacks gets all its keys, since there is nothing to inherit them
            // from; a known one gets only those that changed.
            auto put = [&](const char *key, auto value, auto was) {
                if (!base || value != was)
                    entry[key] = value;
            };
            const OcMailbox::Domain was = base.value_or(OcMailbox::Domain{});
            put("maxRatio", now.maxRatio, was.maxRatio);
            put("ratioOcSupported", now.ratioOcSupported, was.ratioOcSupported);
            put("voltageTargetSupported", now.voltageTargetSupported, was.voltageTargetSupported);
            put("voltageOffsetSupported", now.voltageOffsetSupported, was.voltageOffsetSupported);
            put("maxOcRatio", now.vf.maxOcRatio, was.vf.maxOcRatio);
            put("voltageTarget", now.vf.voltageTarget, was.vf.voltageTarget);
            put("voltageTargetMode", now.vf.voltageTargetMode, was.vf.voltageTargetMode);
            put("voltageOffset", now.vf.voltageOffset, was.vf.voltageOffset);
            changed = changed || !entry.empty();
            // Every domain the board keeps is named, unchanged ones empty: a base whose section
            // lists no domains has the processor's, and a list given is the whole list.
            domains[std::to_string(number)] = std::move(entry);
        }
        // `domains` holds an entry for unchanged domains too, so it cannot be tested for
        // emptiness; the flag tells whether one of them really differs.
        if (changed)
            section["domains"] = std::move(domains);
        if (std::optional<uint64_t> fivr = oc_.fivr.find(0); fivr && *fivr != chip->fivrConfig())
            section["fivr"] = fmt::format("0x{:X}", *fivr);
        if (std::optional<uint64_t> avx = oc_.avx.find(0); avx && *avx != chip->avxWord()) {
            // The word is split into the offset field and the bits around it, so that the two
            // together still give the whole word that was read.
            section["avxOffset"] = (*avx & OcMailbox::kAvxOffsetMask) >> OcMailbox::kAvxOffsetShift;
            section["avxOtherBits"] = fmt::format("0x{:X}", *avx & ~OcMailbox::kAvxOffsetMask);
        }
        if (!section.empty())
            out["ocMailbox"] = std::move(section);
    }

    // The PCH GPIO pads whose first two configuration double words the sideband mappings showed
    // otherwise than the base's: their "dw0" (with the input level in its bit 1) and "dw1". A byte
    // the snapshots did not keep is the base's.
    void pchGpio(Json &out) const
    {
        using sim::PchGpio;
        const auto *gpio = base_.find<PchGpio>(PchGpio::kComponentName);
        if (gpio == nullptr || sidebandBytes_.values().empty())
            return;
        // A pad the base names under an identifier of its own keeps that identifier.
        std::map<std::pair<unsigned, unsigned>, std::string> keys;
        Json profile = base_.profile();
        if (profile.contains("pchGpio") && profile["pchGpio"].contains("pads"))
            for (auto it = profile["pchGpio"]["pads"].begin(); it != profile["pchGpio"]["pads"].end(); ++it) {
                // The profile's key is text that may be spelled in several ways, so it is turned
                // into group and number for the comparison, while the original spelling is kept as
                // the value.
                const auto id = uint32_t(std::stoul(it.key(), nullptr, 0));
                keys[{PchGpio::groupOf(id), PchGpio::numberOf(id)}] = it.key();
            }
        Json pads = Json::object();
        for (unsigned group = 0; group < PchGpio::kGroups.size(); group++) {
            for (unsigned number = 0; number < PchGpio::kGroups[group].padCount; number++) {
                // Group 2, pad 5 becomes 0x08020005.
                const uint32_t pad = 0x08000000u | group << 16 | number;
                const uint64_t at = gpio->padAddress(pad);
                // Starts from the base's two words and replaces byte by byte what the snapshots
                // showed. Byte 5 of a pad, for instance, lands in bits 15-8 of dw1.
                std::array<uint32_t, 2> dw = {gpio->dw0(pad), gpio->dw1(pad)};
                for (unsigned i = 0; i < 8; i++)
                    if (std::optional<uint64_t> b = sidebandBytes_.find(at + i))
                        dw[i / 4] = (dw[i / 4] & ~(0xFFu << 8 * (i % 4))) | uint32_t(*b) << 8 * (i % 4);
                // Pads equal to the base's, including those no snapshot touched, are left out.
                if (dw[0] == gpio->dw0(pad) && dw[1] == gpio->dw1(pad))
                    continue;
                auto key = keys.find({group, number});
                pads[key != keys.end() ? key->second : fmt::format("0x{:08X}", pad)] = {
                    {"dw0", fmt::format("0x{:08X}", dw[0])},
                    {"dw1", fmt::format("0x{:08X}", dw[1])},
                    {"input", (dw[0] & PchGpio::kInputLevel) != 0 ? 1 : 0}};
            }
        }
        if (!pads.empty())
            out["pchGpio"]["pads"] = std::move(pads);
    }

    // The leaves the processor answered otherwise than the base's, by leaf and subleaf.
    void cpuid(Json &out) const
    {
        for (const auto &[key, registers] : cpuid_) {
            const auto [leaf, subleaf] = key;
            // A leaf the base does not answer stands for four zeros, so a recorded answer of all
            // zeros adds nothing.
            if (base_.cpuid().query(leaf, subleaf).value_or(sim::Cpuid::Registers{}) == registers)
                continue;
            Json words = Json::array();
            for (uint32_t word : registers)
                words.push_back(fmt::format("0x{:08X}", word));
            out["cpuid"][fmt::format("0x{:X}/0x{:X}", leaf, subleaf)] = std::move(words);
        }
    }

    void mapped(const RecordReader &r)
    {
        if (r.isNull("mapping") || !r.succeeded("result"))
            return;
        uint64_t phys = r.number("phys", UINT64_MAX);
        // Noted before the snapshot is looked at, because unmapped() needs the address even when
        // this mapping was recorded without bytes. A number used again takes the new address.
        mappings_[r.number("mapping", UINT64_MAX)] = phys;
        std::optional<std::vector<uint8_t>> bytes = r.snapshot("bytes");
        if (!bytes)
            return;
        // Memory as the mappings of each address found it (the longest snapshot), for the
        // firmware's tables.
        if (phys < kFlashWindow && memory_[phys].size() < bytes->size())
            memory_[phys] = *bytes;
        // The PCH sideband window: the GPIO pads' configuration registers as the first mapping of
        // each found them (a store the program made shows only in the mappings after it).
        if (sideband_ && phys >= *sideband_ && phys < *sideband_ + kSidebandLength)
            for (std::size_t i = 0; i < bytes->size(); i++)
                sidebandBytes_.read(phys + i, (*bytes)[i]);
        // The ECAM window of bus 0: configuration registers as the mapping found them.
        if (phys >= ecamBase_ && phys < ecamBase_ + 0x100000)
            for (std::size_t i = 0; i < bytes->size() && phys + i < ecamBase_ + 0x100000; i++)
                pciBytes_.read(uint32_t(phys - ecamBase_ + i), (*bytes)[i]);
        // The flash window: the cells as the program read them (its stores never reach them).
        for (std::size_t i = 0; i < bytes->size(); i++) {
            // The position is checked for each byte, as a mapping may begin below the window or
            // run past its end.
            uint64_t at = phys + i;
            if (at < kFlashWindow || at > 0xFFFFFFFF)
                continue;
            // Both arrays are made at the first flash byte, so an empty flash_ means that none was
            // read, which is what flash() tests.
            if (flash_.empty()) {
                flash_.assign(sim::FlashChip::kSize, 0xFF);
                flashKnown_.assign(sim::FlashChip::kSize, false);
            }
            // The first reading of a cell stays, as with FirstReads: 0xFF000010 is kept at index
            // 0x10 and a later mapping of it changes nothing.
            if (!flashKnown_[at - kFlashWindow]) {
                flash_[at - kFlashWindow] = (*bytes)[i];
                flashKnown_[at - kFlashWindow] = true;
            }
        }
        // After the SMI, the first mapping at the request's address with a snapshot of at least 12
        // bytes supplies the answer. It is paired with the request and then cleared, so that
        // mapping the mailbox once more does not count the same answer twice.
        if (mailboxAnswer_ && phys == mailboxAnswer_->first && bytes->size() >= 12) {
            uint32_t data = le32(*bytes, sim::VariableMailbox::kDataAt);
            variableReads_.emplace_back(mailboxAnswer_->second, data);
            mailboxAnswer_.reset();
        }
    }

    void unmapped(const RecordReader &r)
    {
        if (r.isNull("mapping"))
            return;
        auto it = mappings_.find(r.number("mapping", UINT64_MAX));
        std::optional<std::vector<uint8_t>> bytes = r.snapshot("bytes");
        // The size test must precede the decoding below, which reads at fixed offsets up to the
        // end of the request. A mapping of unknown number has no address to wait at.
        if (it == mappings_.end() || !bytes || bytes->size() < sim::VariableMailbox::kRequestSize)
            return;
        // A mailbox request left for the SMI that follows.
        const std::vector<uint8_t> &b = *bytes;
        uint32_t command = le32(b, sim::VariableMailbox::kCommandAt);
        if (command != sim::VariableMailbox::kReadField && command != sim::VariableMailbox::kWriteField)
            return;
        VariableRead request{"", sim::Guid::fromBytes(std::span<const uint8_t, 16>(b.data() + 16, 16)),
                             le32(b, sim::VariableMailbox::kFieldOffsetAt),
                             le32(b, sim::VariableMailbox::kFieldSizeAt)};
        // The name is stored as 16-bit units, low byte first, and ends at a zero unit or at the
        // end of the request.
        for (std::size_t at = sim::VariableMailbox::kNameAt; at + 1 < sim::VariableMailbox::kRequestSize;
             at += 2) {
            unsigned unit = b[at] | b[at + 1] << 8;
            if (unit == 0)
                break;
            // Turned into UTF-8 of one, two or three bytes by the size of the unit: 0x41 stays one
            // byte, and 0x00E9 becomes 0xC3 0xA9.
            if (unit < 0x80)
                request.name += char(unit);
            else if (unit < 0x800)
                request.name += {char(0xC0 | unit >> 6), char(0x80 | (unit & 0x3F))};
            else
                request.name +=
                    {char(0xE0 | unit >> 12), char(0x80 | ((unit >> 6) & 0x3F)), char(0x80 | (unit & 0x3F))};
        }
        // A write is noted at once, without waiting for its SMI, and a read still pending is
        // dropped, because the mailbox no longer holds that request.
        if (command == sim::VariableMailbox::kWriteField) {
            variableWrites_.push_back(request);
            mailboxRequest_.reset();
        } else {
            mailboxRequest_ = std::pair(it->second, request);
        }
    }

    static uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
    {
        // Makes no check of its own: the caller must know that four bytes follow `at`.
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    }

    // The monitor input's reading in millivolts, as the register stands for it on the board's rail.
    static uint32_t railMillivolts(const HardwareMonitor::RailInput &rail, uint8_t raw)
    {
        // An input without an upper resistor is connected directly, so the pin's voltage is
        // already the rail's.
        uint32_t mv = raw * rail.stepMillivolts;
        if (rail.upperOhms == 0)
            return mv;
        // The divider is undone in integers, and a remainder of at least half of lowerOhms rounds
        // up. With 5 over 10 ohms and 1005 mV at the pin, 15 * 1005 = 15075 gives 1507 remainder
        // 5, and so 1508.
        uint32_t total = (rail.upperOhms + rail.lowerOhms) * mv;
        return total / rail.lowerOhms + (total % rail.lowerOhms >= rail.lowerOhms / 2 ? 1 : 0);
    }

    void superIo(Json &out) const
    {
        const sim::SuperIo *chip = base_.find<sim::SuperIo>(sim::SuperIo::kComponentName);
        Json section = Json::object();
        // The chip id read as floating bus in configuration mode: no chip there.
        std::optional<uint64_t> id = config_.find({kGlobalRegisters, 0x20});
        // The second id byte may be unread, in which case the first decides. Nothing else is
        // reported for a chip that is not there, as its other registers would be floating values
        // too.
        if (id && *id == 0xFF && config_.find({kGlobalRegisters, 0x21}).value_or(0xFF) == 0xFF) {
            out["superIo"] = {{"present", false}};
            return;
        }
        // For a base without the chip, the section appears only if configuration or window
        // registers were read, and then has to say that the chip is present.
        if (chip == nullptr) {
            if (config_.values().empty() && window_.values().empty())
                return;
            section["present"] = true;
        }
        for (const auto &sensor : HardwareMonitor::kTemperatures)
            if (std::optional<uint64_t> b = window_.find(sensor.offset)) {
                // These seven values are reported as fault codes instead of temperatures; as
                // signed bytes they would be -63 to -57. Others are signed degrees: 0x2D is 45 and
                // 0xF6 is -10.
                if (*b >= 0xC1 && *b <= 0xC7)
                    section["temperatures"][sensor.name] = {{"fault", hexByte(unsigned(*b))}};
                else
                    section["temperatures"][sensor.name] = int(int8_t(*b));
            }
        for (const auto &rail : HardwareMonitor::kRails)
            if (std::optional<uint64_t> b = window_.find(rail.offset))
                section["voltages"][rail.name] = railMillivolts(rail, uint8_t(*b));
        Json registers = Json::object();
        for (const auto &[key, value] : config_.values()) {
            // The key 0xFF for the global registers is this decoder's own; the chip is asked about
            // them as device 0. Without a chip in the base there is nothing to ask, and each
            // register read is kept.
            auto [device, index] = key;
            // Only the registers the chip has; the chip id and the like are not the board's to set.
            if (chip != nullptr && !chip->configRegister(device == kGlobalRegisters ? 0 : device, index))
                continue;
            if (device == kGlobalRegisters)
                registers["global"][hexByte(index)] = hexByte(unsigned(value));
            else
                registers["devices"][hexByte(device)][hexByte(index)] = hexByte(unsigned(value));
        }
        for (const auto &[key, value] : hwm_.values()) {
            auto [bank, index] = key;
            if (chip != nullptr && !chip->hwmRegister(bank, index))
                continue;
            registers["hwm"][hexByte(bank)][hexByte(index)] = hexByte(unsigned(value));
        }
        if (std::optional<uint64_t> select = hwmSelect_.find(0))
            registers["hwmSelect"] = hexByte(unsigned(*select));
        if (!registers.empty())
            section["registers"] = std::move(registers);
        if (!section.empty())
            out["superIo"] = std::move(section);
    }

    void smbus(Json &out) const
    {
        // With no transfer acknowledged or refused, the recording says nothing about the bus and
        // the base's devices stand.
        if (smbus_.answered.empty() && smbus_.silent.empty())
            return;
        Json profile = base_.profile();
        Json devices = Json::array();
        if (profile.contains("smbus") && profile["smbus"].contains("devices"))
            devices = profile["smbus"]["devices"];
        std::set<uint8_t> known;
        Json kept = Json::array();
        // Iterates over copies, so that `devices` stays as the profile has it for the comparison
        // at the end.
        for (Json device : devices) {
            auto address = uint8_t(std::stoul(device["address"].get<std::string>(), nullptr, 0));
            known.insert(address);
            // A device that never answered while another transfer to it did stays; one that only
            // ever went unacknowledged is not on the recorded board.
            if (smbus_.silent.count(address) != 0 && smbus_.answered.count(address) == 0)
                continue;
            addRegisters(device, address);
            kept.push_back(std::move(device));
        }
        for (uint8_t address : smbus_.answered) {
            if (known.count(address) != 0)
                continue;
            // An address that answered but is not in the base gets a new entry with a name made
            // from its address, as the bus does not tell what the device is.
            Json device = {{"address", hexByte(address)},
                           {"name", fmt::format("SMBus device {}", hexByte(address))},
                           {"registers", Json::object()}};
            addRegisters(device, address);
            kept.push_back(std::move(device));
        }
        // The list is written whole or not at all. The comparison is of the JSON, so a register
        // key that only changed its spelling is enough to have it written.
        if (kept != devices)
            out["smbus"]["devices"] = std::move(kept);
    }

    void addRegisters(Json &device, uint8_t address) const
    {
        if (!device.contains("registers"))
            device["registers"] = Json::object();
        Json &registers = device["registers"];
        for (const auto &[key, value] : smbus_.registers.values()) {
            if (key.first != address)
                continue;
            // The profile's keys may be written as "0xB" or "0x0B": the one there is replaced.
            for (auto it = registers.begin(); it != registers.end(); ++it)
                if (std::stoul(it.key(), nullptr, 0) == key.second) {
                    registers.erase(it.key());
                    break;
                }
            registers[hexByte(key.second)] = hexByte(unsigned(value));
        }
        // In register order, as the board saves them.
        std::map<unsigned, Json> ordered;
        // Sorted by the number, as text order would put "0x10" before "0x9". The pair carries the
        // key along in its own spelling.
        for (auto it = registers.begin(); it != registers.end(); ++it)
            ordered[unsigned(std::stoul(it.key(), nullptr, 0))] = Json::array({it.key(), it.value()});
        Json sorted = Json::object();
        for (const auto &[index, pair] : ordered)
            sorted[pair[0].get<std::string>()] = pair[1];
        // `registers` refers into `device`, so this assignment is what changes the caller's entry.
        registers = std::move(sorted);
    }

    void msrs(Json &out) const
    {
        Json profile = base_.profile();
        const Json plain = profile.contains("msrs") ? profile["msrs"] : Json::object();
        // Tells whether the profile itself lists the MSR. Its keys are text, so each is parsed and
        // compared as a number.
        auto isPlain = [&](uint32_t msr) {
            for (auto it = plain.begin(); it != plain.end(); ++it)
                if (std::stoul(it.key(), nullptr, 0) == msr)
                    return true;
            return false;
        };
        for (const auto &[msr, value] : msrs_.values()) {
            // An MSR a device model answers (the monitor's 0x198, the package power's) is that model's
            // state, not a plain value the profile can give.
            if (base_.msrs().exists(msr) && !isPlain(msr))
                continue;
            std::string key = fmt::format("0x{:X}", msr);
            // Takes over the profile's spelling of the key where there is one, so that one MSR
            // does not end up under two names.
            for (auto it = plain.begin(); it != plain.end(); ++it)
                if (std::stoul(it.key(), nullptr, 0) == msr)
                    key = it.key();
            out["msrs"][key] = fmt::format("0x{:016X}", value);
        }
    }

    void cmos(Json &out) const
    {
        if (cmos_.values().empty())
            return;
        const sim::Cmos *chip = base_.find<sim::Cmos>(sim::Cmos::kComponentName);
        // The memory is given as a whole, so cells the recording did not read first are filled
        // from the base, or with 0 if the base has no such chip.
        std::vector<uint8_t> ram(sim::Cmos::kSize);
        for (std::size_t i = 0; i < ram.size(); i++)
            ram[i] = chip != nullptr ? chip->byte(uint8_t(i)) : 0;
        for (const auto &[index, value] : cmos_.values())
            ram[index] = uint8_t(value);
        out["cmos"]["ram"] = JsonStyle::bytes(ram);
    }

    void pci(Json &out) const
    {
        // Puts a register together from single bytes, lowest first, and gives nothing if even one
        // of them was not read. Half a register would otherwise look like a real value.
        auto field = [&](uint32_t device, uint32_t function, uint32_t reg,
                         unsigned size) -> std::optional<uint32_t> {
            uint32_t value = 0;
            for (unsigned i = 0; i < size; i++) {
                std::optional<uint64_t> b = pciBytes_.find(device << 15 | function << 12 | (reg + i));
                if (!b)
                    return std::nullopt;
                value |= uint32_t(*b) << (8 * i);
            }
            return value;
        };
        Json section = Json::object();
        if (auto id = field(0, 0, 2, 2))
            section["hostBridge"]["deviceId"] = fmt::format("0x{:04X}", *id);
        if (auto reg = field(0, 0, 0x50, 4))
            section["hostBridge"]["reg50"] = fmt::format("0x{:X}", *reg);
        if (auto reg = field(0, 0, 0x54, 4))
            section["hostBridge"]["reg54"] = fmt::format("0x{:X}", *reg);
        // A vendor id of 0xFFFF is what PCI returns where no device answers, so it means absence;
        // the device id is then just as empty and is not used.
        if (auto vendor = field(2, 0, 0, 2)) {
            section["igd"]["present"] = *vendor != 0xFFFF;
            if (auto id = field(2, 0, 2, 2); id && *vendor != 0xFFFF)
                section["igd"]["deviceId"] = fmt::format("0x{:04X}", *id);
        }
        if (auto vendor = field(31, 4, 0, 2)) {
            if (*vendor == 0xFFFF) {
                section["smbus"]["present"] = false;
            } else {
                if (auto id = field(31, 4, 2, 2))
                    section["smbus"]["deviceId"] = fmt::format("0x{:04X}", *id);
                // The low five bits are not part of the 32-port block's address and are masked
                // off: 0xEFA1 gives 0xEFA0.
                if (auto base = field(31, 4, 0x20, 2))
                    section["smbus"]["ioBase"] = fmt::format("0x{:X}", *base & 0xFFE0);
            }
        }
        if (!section.empty())
            out["pci"] = std::move(section);
    }

    // The most bytes the snapshots kept from `phys` on, up to `length`.
    std::vector<uint8_t> keptAt(uint64_t phys, std::size_t length) const
    {
        std::vector<uint8_t> best;
        for (const auto &[at, bytes] : memory_) {
            // Skips snapshots that begin after `phys` or end before it; with the first test
            // passed, the subtraction cannot wrap around.
            if (at > phys || phys - at >= bytes.size())
                continue;
            const std::size_t offset = std::size_t(phys - at);
            // The result comes from a single snapshot, neighbours are not joined. A snapshot of
            // 0x100 bytes at 0x1000 yields 0x10 bytes for 0x10F0 when 0x20 are asked for.
            const std::size_t n = std::min(length, bytes.size() - offset);
            if (n > best.size())
                best.assign(bytes.begin() + std::ptrdiff_t(offset),
                            bytes.begin() + std::ptrdiff_t(offset + n));
        }
        return best;
    }

    // A system description table at `phys` with `signature`: the bytes of it the recording kept
    // (all of them when it kept the table whole), or nothing.
    std::optional<std::vector<uint8_t>> tableAt(uint64_t phys, uint32_t signature) const
    {
        // The header has to be there in full, since both signature and length come from it. The
        // table returned may be shorter than its length field says, so callers check the size
        // before they read a field.
        std::vector<uint8_t> header = keptAt(phys, sim::AcpiTables::kHeaderLength);
        if (header.size() < sim::AcpiTables::kHeaderLength || le32(header, 0) != signature)
            return std::nullopt;
        return keptAt(phys, le32(header, sim::AcpiTables::kHeaderLengthField));
    }

    // The ACPI tables as far as a profile places and chooses them: where the root pointer and the
    // tables are, which DSDT the firmware publishes, the SMI command port and the PM1a event block
    // the FADT names, from the bytes of them the recording kept (the DSDT only when kept whole). The
    // tables' other contents are the simulator's own, so a board whose tables differ otherwise
    // shows in the coverage.
    void acpi(Json &out) const
    {
        const auto *tables = base_.find<sim::AcpiTables>(sim::AcpiTables::kComponentName);
        if (tables == nullptr)
            return;
        using sim::AcpiTables;
        // The root pointer: "RSD PTR " on a 16-byte boundary of the BIOS area, its checksum good.
        std::optional<uint64_t> rsdp;
        std::optional<uint64_t> rsdt;
        for (uint64_t at = AcpiTables::kBiosAreaFirst;
             at + AcpiTables::kRsdpLength - 1 <= AcpiTables::kBiosAreaLast;
             at += AcpiTables::kRsdpAlignment) {
            const std::vector<uint8_t> b = keptAt(at, AcpiTables::kRsdpLength);
            if (b.size() < AcpiTables::kRsdpLength || std::memcmp(b.data(), "RSD PTR ", 8) != 0)
                continue;
            // All bytes of the structure, checksum included, must add up to 0 modulo 256. This
            // rules out a chance match of the text, and the search goes on.
            uint8_t sum = 0;
            for (uint8_t byte : b)
                sum = uint8_t(sum + byte);
            if (sum != 0)
                continue;
            rsdp = at;
            rsdt = le32(b, AcpiTables::kRsdpRsdtAddress);
            break;
        }
        if (rsdp && *rsdp != tables->rsdp())
            out["acpi"]["rsdp"] = fmt::format("0x{:X}", *rsdp);
        // The FADT: through the RSDT when the recording kept it.
        std::optional<std::vector<uint8_t>> fadt;
        // The RSDT's entries are 32-bit table addresses directly after the header. They are tried
        // in order until one leads to a FADT the recording kept; an incomplete last entry is not
        // read.
        if (rsdt)
            if (std::optional<std::vector<uint8_t>> entries = tableAt(*rsdt, AcpiTables::kSignatureRsdt))
                for (std::size_t at = AcpiTables::kHeaderLength; at + 4 <= entries->size() && !fadt; at += 4)
                    fadt = tableAt(le32(*entries, at), AcpiTables::kSignatureFadt);
        // Else any FADT the plug-in mapped.
        for (auto it = memory_.begin(); !fadt && it != memory_.end(); ++it)
            fadt = tableAt(it->first, AcpiTables::kSignatureFadt);
        // The event block is the furthest of the fields used below, so this one size test covers
        // the others as well.
        if (!fadt || fadt->size() < AcpiTables::kFadtPm1aEventBlock + 4)
            return;
        // The profile's "tables" address is compared with and set from the FACS address, which the
        // FADT names.
        const uint32_t facs = le32(*fadt, AcpiTables::kFadtFirmwareCtrl);
        if (facs != tables->facs())
            out["acpi"]["tables"] = fmt::format("0x{:X}", facs);
        const uint32_t smiPort = le32(*fadt, AcpiTables::kFadtSmiCommand);
        // A value beyond 0xFFFF cannot be an I/O port and is not passed on. The comparison is with
        // the port the decoder itself listened to during run().
        if (smiPort != smiPort_ && smiPort <= 0xFFFF)
            out["chipset"]["smiCommandPort"] = fmt::format("0x{:X}", smiPort);
        const uint32_t pm1 = le32(*fadt, AcpiTables::kFadtPm1aEventBlock);
        const auto *events = base_.find<sim::Pm1EventBlock>(sim::Pm1EventBlock::kComponentName);
        if (events != nullptr && pm1 != events->base() && pm1 <= 0xFFFF)
            out["acpi"]["pm1"]["eventBlock"] = fmt::format("0x{:X}", pm1);
        // The DSDT, kept whole: one of the firmware's compilations, or the base's kept.
        if (std::optional<std::vector<uint8_t>> dsdt =
                tableAt(le32(*fadt, AcpiTables::kFadtDsdt), AcpiTables::kSignatureDsdt)) {
            auto same = [&](std::span<const uint8_t> aml) {
                // The sizes are compared first, which keeps std::equal inside the recorded bytes
                // and makes a DSDT kept only in part match nothing.
                return aml.size() == dsdt->size() && std::equal(aml.begin(), aml.end(), dsdt->begin());
            };
            // A DSDT that matches neither the base's nor one of the two known ones adds no key, so
            // the base's choice stays.
            if (!same(tables->dsdtAml())) {
                if (same(sim::dsdtAml()))
                    out["acpi"]["dsdt"] = AcpiTables::kDsdtStandard;
                else if (same(sim::dsdtAmlWithoutFlashDescriptors()))
                    out["acpi"]["dsdt"] = AcpiTables::kDsdtWithoutFlashDescriptors;
            }
        }
    }

    void variables(Json &out, const std::vector<std::string> &scrubbed) const
    {
        // A variable named by NAME or NAME:GUID.
        auto isScrubbed = [&](const std::string &name, const std::string &guid) {
            for (const std::string &named : scrubbed)
                if (named == name || named == name + ":" + guid)
                    return true;
            return false;
        };
        const sim::VariableStore *store = base_.find<sim::VariableStore>(sim::VariableStore::kComponentName);
        std::map<std::pair<std::string, std::string>, std::vector<uint8_t>> changed;
        std::set<std::tuple<std::string, std::string, uint32_t>> written;
        // Collects each byte the program wrote, by variable and offset: a write of 2 bytes at
        // offset 4 marks 4 and 5. The order is not considered, so a byte written at some time is
        // not taken from the reads, even from one before the write.
        for (const VariableRead &w : variableWrites_)
            for (uint32_t i = 0; i < w.size; i++)
                written.insert({w.name, w.guid.text(), w.offset + i});
        for (const auto &[read, data] : variableReads_) {
            // The answer is a single 32-bit word, so only fields of 1 to 4 bytes can be taken from
            // it.
            if (read.size == 0 || read.size > 4)
                continue;
            std::pair key(read.name, read.guid.text());
            auto it = changed.find(key);
            if (it == changed.end()) {
                const sim::UefiVariable *v = store != nullptr ? store->find(read.name, read.guid) : nullptr;
                // The mailbox answers 0 for a variable it does not have: a 0 from a variable the
                // base lacks says nothing.
                if (v == nullptr && data == 0)
                    continue;
                // Starts from the base's content, so bytes the program did not ask for keep the
                // base's values. For a variable new to the base they begin empty and are filled
                // with 0 as the vector grows.
                it = changed.emplace(key, v != nullptr ? v->data() : std::vector<uint8_t>{}).first;
            }
            std::vector<uint8_t> &bytes = it->second;
            if (bytes.size() < read.offset + read.size)
                bytes.resize(read.offset + read.size);
            // The answer's low byte belongs to the lowest offset: 0x0201 read with size 2 at
            // offset 4 gives 0x01 at 4 and 0x02 at 5.
            for (uint32_t i = 0; i < read.size; i++)
                if (written.count({read.name, key.second, read.offset + i}) == 0)
                    bytes[read.offset + i] = uint8_t(data >> (8 * i));
        }
        for (const auto &[key, bytes] : changed) {
            // Left out of the overlay altogether, so the values of the named variables do not
            // reach the profile.
            if (isScrubbed(key.first, key.second))
                continue;
            const sim::UefiVariable *v =
                store != nullptr ? store->find(key.first, *sim::Guid::parse(key.second)) : nullptr;
            // Most reads merely confirm the base; a variable whose bytes all agree needs no patch.
            if (v != nullptr && v->data() == bytes)
                continue;
            Json patch = {{"data", JsonStyle::bytes(bytes)}};
            // The mailbox reads show no attributes, so a variable the base lacks gets this fixed
            // value. For a known one the patch names the data alone.
            if (v == nullptr)
                patch = {{"attributes", "0x7"}, {"data", JsonStyle::bytes(bytes)}};
            out["uefiVariables"][key.first + ":" + key.second] = std::move(patch);
        }
    }

  public:
    std::optional<std::vector<uint8_t>> flash(bool scrub) const
    {
        if (flash_.empty())
            return std::nullopt;
        const sim::FlashChip *chip = base_.find<sim::FlashChip>(sim::FlashChip::kComponentName);
        // The image is the base's chip with the recorded bytes laid over it; where there is no
        // chip, bytes that were not read stay 0xFF.
        std::vector<uint8_t> image(sim::FlashChip::kSize, 0xFF);
        if (chip != nullptr)
            std::copy(chip->contents().begin(), chip->contents().end(), image.begin());
        bool differs = false;
        for (std::size_t i = 0; i < image.size(); i++) {
            // A cell the recording did not read holds a filler in flash_, so the known flag has to
            // be asked before the value is used.
            if (!flashKnown_[i] || image[i] == flash_[i])
                continue;
            // The board's serial, MAC and UUID records stay the base's.
            if (scrub && i >= sim::kSicfBlockOffset && i < sim::kSicfBlockOffset + sim::kSicfBlockSize)
                continue;
            image[i] = flash_[i];
            differs = true;
        }
        // An image equal to the base's is not returned, so the caller gets one only when there is
        // something to store.
        if (!differs)
            return std::nullopt;
        return image;
    }

  private:
    const Recording &recording_;
    sim::Board &base_;
    uint64_t ecamBase_ = 0;
    uint16_t smiPort_ = 0;

    uint8_t cmosIndex_ = 0;
    FirstReads<uint8_t> cmos_;
    bool configMode_ = false;
    // Enter keys seen in a row while configuration mode is closed.
    int enterKeys_ = 0;
    uint8_t configIndex_ = 0;
    uint8_t device_ = 0;
    FirstReads<std::pair<uint8_t, uint8_t>> config_;
    uint8_t hwmIndex_ = 0;
    // The monitor bank that hwmIndex_ refers to, following both writes and reads of the select
    // register.
    uint8_t bank_ = 0;
    // A single register, kept under key 0 to have the same first-read rule as the others.
    FirstReads<int> hwmSelect_;
    FirstReads<std::pair<uint8_t, uint8_t>> hwm_;
    FirstReads<uint8_t> window_;
    Smbus smbus_;
    FirstReads<uint32_t> msrs_;
    std::map<std::pair<uint32_t, uint32_t>, sim::Cpuid::Registers> cpuid_; // the first answer of each
    OcMailboxReads oc_;
    std::optional<uint64_t> sideband_;   // the base's PCH sideband window
    FirstReads<uint64_t> sidebandBytes_; // by physical address
    uint32_t pciAddress_ = 0;
    FirstReads<uint32_t> pciBytes_;
    std::map<uint64_t, uint64_t> mappings_; // the recording's number -> physical address
    std::optional<std::pair<uint64_t, VariableRead>> mailboxRequest_; // left in the mailbox at phys
    std::optional<std::pair<uint64_t, VariableRead>> mailboxAnswer_;  // its SMI raised
    std::vector<std::pair<VariableRead, uint32_t>> variableReads_;
    std::vector<VariableRead> variableWrites_;
    std::map<uint64_t, std::vector<uint8_t>> memory_; // each address's longest snapshot below the flash
    std::vector<uint8_t> flash_;                      // the window's bytes as first read; empty: none read
    std::vector<bool> flashKnown_;                    // which of them were
};

} // namespace

Imported import(const Recording &recording, sim::Board &base, const Options &options)
{
    // The decoder holds references to both arguments, which must outlive it; what is returned is
    // made of values of its own.
    Decoder decoder(recording, base);
    decoder.run();
    return {decoder.overlay(options), decoder.flash(options.scrub)};
}

// Compares the fan speeds of the board built from the import with the recorded ones and writes
// those that differ into `overlay`. The result tells whether it added any, so whether the board
// would have to be built again to show them.
bool pinFans(const Recording &recording, sim::Board &imported, Json &overlay)
{
    // Only reads are entered here, so this holds the first value read of each window register even
    // if the program wrote to it earlier.
    FirstReads<uint8_t> window;
    for (const Recording::Record &record : recording.records()) {
        RecordReader r(recording, record);
        if (!r.has("call") || r.text("call") != "GetPortVal" || !r.succeeded("result"))
            continue;
        std::optional<uint64_t> value = r.numberOrNull("value", UINT32_MAX);
        auto port = unsigned(r.number("port", 0xFFFF));
        auto size = unsigned(r.number("size", 4));
        // Spreads a wide access over the ports it covers and keeps the bytes that fall into the
        // monitor's window; a null value adds nothing.
        for (unsigned i = 0; value && i < size; i++)
            if (port + i >= HardwareMonitor::kWindowBase && port + i <= HardwareMonitor::kWindowLast)
                window.read(uint8_t(port + i - HardwareMonitor::kWindowBase), uint8_t(*value >> (8 * i)));
    }
    bool changed = false;
    for (const auto &fan : HardwareMonitor::kFans) {
        // A speed takes two registers, the high byte first. If only one was recorded there is no
        // reading to compare.
        std::optional<uint64_t> high = window.find(fan.offset), low = window.find(uint8_t(fan.offset + 1));
        if (!high || !low)
            continue;
        // A high byte of 0x04 and a low byte of 0xB0 give 1200.
        uint32_t recorded = uint32_t(*high << 8 | *low);
        std::optional<uint32_t> h =
            imported.driver().readPort(uint16_t(HardwareMonitor::kWindowBase + fan.offset), 1);
        std::optional<uint32_t> l =
            imported.driver().readPort(uint16_t(HardwareMonitor::kWindowBase + fan.offset + 1), 1);
        // A board that does not answer one of the two ports counts as different, so the recorded
        // speed is then set.
        if (h && l && (*h << 8 | *l) == recorded)
            continue;
        overlay["superIo"]["fans"][fan.name] = recorded;
        changed = true;
    }
    return changed;
}

} // namespace zlboard::RecordingImport
