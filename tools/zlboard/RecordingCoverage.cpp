/*
 * Plays a recording's calls again on a board's driver and counts, device by device, how many of
 * the values the recording read come out the same. One Replay takes the records in file order and
 * picks the action by the call's name: reads are made and compared, while writes, mappings and
 * allocations are made so that later reads find their effects. The recording's numbers for
 * mappings and memory blocks are translated through two maps to the handles the board gave, so a
 * call can refer to one made earlier. What is still mapped after the last record is closed before
 * the tally is handed back.
 */
#include "tools/zlboard/RecordingCoverage.h"

#include "sim/core/Board.h"
#include "sim/core/Cpuid.h"
#include "sim/core/SmiRegisters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace zlboard::RecordingCoverage {

namespace {

using Json = Recording::Json;

// Takes `section.key` as an unsigned JSON number or as text; base 0 lets the text be decimal or
// carry a 0x prefix, so "0xC0000000" and 3221225472 give the same. A missing key or a value of
// another type gives `otherwise`, while text that holds no number makes std::stoull throw.
uint64_t profileNumber(const Json &profile, const char *section, const char *key, uint64_t otherwise)
{
    if (!profile.contains(section) || !profile[section].contains(key))
        return otherwise;
    const Json &value = profile[section][key];
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    return value.is_string() ? std::stoull(value.get<std::string>(), nullptr, 0) : otherwise;
}

class Replay {
  public:
    // The addresses read here serve only to name devices in portDevice() and memoryDevice(); the
    // replayed calls themselves do not depend on them. Each has a fallback for a profile that does
    // not state it.
    explicit Replay(sim::Board &board) : board_(board), driver_(board.driver())
    {
        Json profile = board.profile();
        smbusBase_ = 0xEFA0;
        // profileNumber() looks two levels down, so pci.smbus.ioBase is reached by handing it the
        // "pci" object. The test comes first because operator[] on this non-const copy would add a
        // missing key.
        if (profile.contains("pci") && profile["pci"].contains("smbus"))
            smbusBase_ = uint16_t(profileNumber(profile["pci"], "smbus", "ioBase", smbusBase_));
        ecamBase_ = profileNumber(profile, "pci", "ecamBase", 0xC0000000);
        acpiTables_ = profileNumber(profile, "acpi", "tables", 0x7FE00000);
        mailbox_ = profileNumber(profile, "variableMailbox", "address", 0x7FD00000);
        sideband_ = profileNumber(profile, "pchGpio", "sidebandBase", 0xE0000000);
        graphicsRatio_ = profileNumber(profile, "graphicsRatio", "page", 0xFEDC5000);
        if (profile.contains("acpi") && profile["acpi"].contains("pm1"))
            pm1_ = uint16_t(profileNumber(profile["acpi"], "pm1", "eventBlock", pm1_));
    }

    void call(const RecordReader &r)
    {
        const std::string call = r.text("call");
        if (call == "GetPortVal") {
            auto port = uint16_t(r.number("port", 0xFFFF));
            auto size = unsigned(r.number("size", 4));
            // The board's port is read before the recorded outcome is looked at, so the board sees
            // the access even when it is not counted. A recorded read that failed or has a null
            // value is left out of the tally; a board that gives no value counts as a difference.
            std::optional<uint32_t> value = driver_.readPort(port, size);
            std::optional<uint64_t> recorded = r.numberOrNull("value", UINT32_MAX);
            if (r.succeeded("result") && recorded)
                count(portDevice(port), value && *value == *recorded);
        } else if (call == "SetPortVal") {
            driver_.writePort(uint16_t(r.number("port", 0xFFFF)), unsigned(r.number("size", 4)),
                              uint32_t(r.number("value", UINT32_MAX)));
        } else if (call == "SetPortValReg") {
            smi(r);
        } else if (call == "ZLIO_ReadMSR") {
            auto msr = uint32_t(r.number("msr", UINT32_MAX));
            std::optional<uint64_t> value = driver_.readMsr(msr);
            std::optional<uint64_t> recorded = r.numberOrNull("value", UINT64_MAX);
            if (r.succeeded("result") && recorded)
                count(msrDevice(msr), value && *value == *recorded);
        } else if (call == "ZLIO_WriteMSR") {
            driver_.writeMsr(uint32_t(r.number("msr", UINT32_MAX)), r.number("value", UINT64_MAX));
        } else if (call == "MapPhysToLin") {
            map(r);
        } else if (call == "UnmapPhysicalMemory") {
            unmap(r);
        } else if (call == "AllocatePhysMemory") {
            // Remembers which handle of the board stands for the recording's block number, for the
            // FreePhysMemory that may follow. A block the recording shows as null gets no entry.
            if (std::optional<sim::DriverAccess::Block> block =
                    driver_.allocate(r.number("size", UINT32_MAX)))
                if (!r.isNull("block"))
                    blocks_[r.number("block", UINT64_MAX)] = block->handle;
        } else if (call == "ZlioCpuid") {
            std::optional<sim::Cpuid::Registers> answer = board_.cpuid().query(
                uint32_t(r.number("leaf", UINT32_MAX)), uint32_t(r.number("subleaf", UINT32_MAX)));
            // A leaf the board has no answer for is compared as four zero registers. A record
            // without "registers" yields a JSON null, which equals no array, and so counts as a
            // difference.
            const sim::Cpuid::Registers none{};
            count("CPUID", r.json().value("registers", Json()) == Json(answer.value_or(none)));
        } else if (call == "FreePhysMemory") {
            // A null or missing-from-the-map block number frees nothing. The entry goes after the
            // free, so a number the recording uses again starts afresh.
            if (auto it = blocks_.find(r.numberOrNull("block", UINT64_MAX).value_or(0));
                it != blocks_.end()) {
                driver_.free(it->second);
                blocks_.erase(it);
            }
        }
    }

    void finish()
    {
        // A mapping the recording never closed is closed here, as the program's exit closed it.
        for (const auto &[number, mapping] : mappings_)
            driver_.unmap(mapping.handle, mapping.linear);
        // Emptied so that the same handles cannot be unmapped a second time.
        mappings_.clear();
    }

    Coverage coverage() const { return coverage_; }

  private:
    // A live mapping under both views: `phys` and `length` as the recording asked for them,
    // `handle` and `linear` as the replayed board answered.
    struct Mapping {
        uint64_t phys;
        uint64_t length;
        uint64_t handle;
        void *linear;
    };

    void count(const std::string &device, bool same)
    {
        // A linear search over a vector keeps the devices in the order of their first read. Each
        // call raises the device's counter and the total together, so the totals stay the sums
        // over the devices.
        auto it = std::find_if(coverage_.devices.begin(), coverage_.devices.end(),
                               [&](const Device &d) { return d.name == device; });
        // insert() returns an iterator to the new element; the old one may be invalid once the
        // vector has grown.
        if (it == coverage_.devices.end())
            it = coverage_.devices.insert(coverage_.devices.end(), Device{device});
        it->read++;
        coverage_.read++;
        if (same) {
            it->asRecorded++;
            coverage_.asRecorded++;
        }
    }

    // Whether `recorded` is what the board holds at the start of the mapping's bytes.
    static bool sameBytes(const Mapping &m, const std::vector<uint8_t> &recorded)
    {
        // Comparing n with the recorded size first keeps memcmp inside the mapping. With 20
        // recorded bytes and a mapping of 16, n is 16, the sizes differ and the answer is false
        // without touching memory.
        std::size_t n = std::min<uint64_t>(recorded.size(), m.length);
        return n == recorded.size() && std::memcmp(m.linear, recorded.data(), n) == 0;
    }

    void map(const RecordReader &r)
    {
        uint64_t phys = r.number("phys", UINT64_MAX);
        uint64_t length = r.number("length", UINT64_MAX);
        std::optional<sim::DriverAccess::Mapping> mapping = driver_.map(phys, length);
        // The recorded mapping failed, so the board agrees when it refuses too. A mapping it did
        // grant is given back at once, as no later record will name it.
        if (!r.succeeded("result") || r.isNull("mapping")) {
            if (mapping)
                driver_.unmap(mapping->handle, mapping->linear);
            count(memoryDevice(phys), !mapping);
            return;
        }
        // The program had this mapping but the board refuses it: one difference is counted and
        // nothing is entered in mappings_. Later records naming that number then find no mapping.
        if (!mapping) {
            count(memoryDevice(phys), false);
            return;
        }
        Mapping m{phys, length, mapping->handle, mapping->linear};
        // Compared right after mapping, before any replayed store can change the range. A mapping
        // recorded without a snapshot is kept but not counted.
        if (std::optional<std::vector<uint8_t>> bytes = r.snapshot("bytes"))
            count(memoryDevice(phys), sameBytes(m, *bytes));
        mappings_[r.number("mapping", UINT64_MAX)] = m;
    }

    void unmap(const RecordReader &r)
    {
        // A null mapping number is looked up as 0, and a number that is not live ends the call
        // without an error.
        auto it = mappings_.find(r.numberOrNull("mapping", UINT64_MAX).value_or(0));
        if (it == mappings_.end())
            return;
        Mapping &m = it->second;
        // What the program left in the range goes there before the unmapping, byte by byte where
        // it differs, as the program's own stores did.
        if (std::optional<std::vector<uint8_t>> bytes = r.snapshot("bytes")) {
            auto *linear = static_cast<uint8_t *>(m.linear);
            for (std::size_t i = 0; i < bytes->size() && i < m.length; i++)
                if (linear[i] != (*bytes)[i])
                    linear[i] = (*bytes)[i];
        }
        driver_.unmap(m.handle, m.linear);
        mappings_.erase(it);
    }

    // The buffer a register names inside a live mapping, as a pointer and the bytes left to its end.
    std::optional<std::pair<uint8_t *, uint64_t>> buffer(uint64_t number, uint64_t phys) const
    {
        auto it = mappings_.find(number);
        if (it == mappings_.end() || phys < it->second.phys || phys >= it->second.phys + it->second.length)
            return std::nullopt;
        const Mapping &m = it->second;
        // For a mapping at 0x1000 of length 0x100 and a `phys` of 0x1010, this gives the pointer
        // 0x10 bytes in and 0xF0 bytes left. Callers limit their copies and comparisons by that
        // second value.
        return std::pair(static_cast<uint8_t *>(m.linear) + (phys - m.phys), m.phys + m.length - phys);
    }

    // Replays a port write that carries registers, in three steps whose order matters: the
    // recorded "before" bytes go into the mapped buffers, the write is made, and then the buffers
    // are compared with the "after" bytes. The handler so finds the input the program had
    // prepared.
    void smi(const RecordReader &r)
    {
        sim::SmiRegisters registers;
        const Json &words = r.json().value("registers", Json());
        // A missing key becomes a null, which is no array, so it fails here too. All words are
        // checked before the board's memory or ports are touched.
        if (!words.is_array() || words.size() != sim::SmiRegisters::kCount)
            r.fail("registers", "the seven register words");
        for (std::size_t i = 0; i < sim::SmiRegisters::kCount; i++) {
            if (!words[i].is_number_unsigned() || words[i].get<uint64_t>() > UINT32_MAX)
                r.fail("registers", "the seven register words");
            registers.value[i] = words[i].get<uint32_t>();
        }
        const Json &buffers = r.json().value("buffers", Json::array());
        for (const Json &b : buffers) {
            if (!b.is_object() || !b.value("mapping", Json()).is_number_unsigned())
                continue;
            auto at = buffer(b["mapping"].get<uint64_t>(), b.value("phys", uint64_t(0)));
            if (!at || !b.contains("before"))
                continue;
            std::vector<uint8_t> before = r.bytes(b["before"], "buffers.before");
            // Cut to what is left of the mapping, so a recorded buffer that runs past its end does
            // not write beyond it.
            std::memcpy(at->first, before.data(), std::min<uint64_t>(before.size(), at->second));
        }
        driver_.writePortWithRegisters(uint16_t(r.number("port", 0xFFFF)), unsigned(r.number("size", 4)),
                                       uint32_t(r.number("value", UINT32_MAX)), registers);
        for (const Json &b : buffers) {
            if (!b.is_object() || !b.value("mapping", Json()).is_number_unsigned() || !b.contains("after"))
                continue;
            auto at = buffer(b["mapping"].get<uint64_t>(), b.value("phys", uint64_t(0)));
            std::vector<uint8_t> after = r.bytes(b["after"], "buffers.after");
            // A buffer outside each live mapping, or one longer than the bytes left, counts as a
            // difference; the size test stands before memcmp so that it cannot read past the
            // mapping.
            bool same =
                at && after.size() <= at->second && std::memcmp(at->first, after.data(), after.size()) == 0;
            // Grouped by the low byte of the value written: 0x12E and 0x2E are both counted under
            // "SMI 0x2E buffers".
            count(fmt::format("SMI 0x{:02X} buffers", r.number("value", UINT32_MAX) & 0xFF), same);
        }
    }

    // Names the device by the first port of an access, so a wide read is filed as a whole under
    // its starting port. The first matching range wins, and a port outside them all gets an entry
    // of its own.
    std::string portDevice(uint16_t port) const
    {
        if (port == 0x2E || port == 0x2F)
            return "Super I/O configuration (0x2E/0x2F)";
        if (port == 0x295 || port == 0x296)
            return "hardware monitor banks (0x295/0x296)";
        if (port >= 0x0A00 && port <= 0x0AFF)
            return "hardware monitor window (0x0A00)";
        if (port == 0x70 || port == 0x71)
            return "CMOS (0x70/0x71)";
        if (port >= 0xCF8 && port <= 0xCFF)
            return "PCI configuration (0xCF8/0xCFC)";
        if (port >= smbusBase_ && port < smbusBase_ + 0x20)
            return fmt::format("SMBus controller (0x{:04X})", smbusBase_);
        if (port >= pm1_ && port < pm1_ + 4)
            return fmt::format("ACPI PM1 event block (0x{:X})", pm1_);
        if (port == 0x80)
            return "POST code port (0x80)";
        if (port == 0xED)
            return "delay port (0xED)";
        return fmt::format("port 0x{:X}", port);
    }

    static std::string msrDevice(uint32_t msr) { return fmt::format("MSR 0x{:X}", msr); }

    // The tests run in order and the first match wins, which decides the name should a profile
    // place two ranges over each other. Only the mapping's start address is looked at, not its
    // length.
    std::string memoryDevice(uint64_t phys) const
    {
        if (phys >= 0xE0000 && phys < 0x100000)
            return "ACPI root pointer (BIOS area)";
        if (phys >= ecamBase_ && phys < ecamBase_ + 0x100000)
            return "PCI configuration (ECAM)";
        if (phys >= mailbox_ && phys < mailbox_ + 0x10000)
            return "variable mailbox";
        if (phys >= acpiTables_ && phys < acpiTables_ + 0x100000)
            return "ACPI tables";
        if (phys >= sideband_ && phys < sideband_ + 0x1000000)
            return "PCH GPIO pads (sideband)";
        if (phys >= graphicsRatio_ && phys < graphicsRatio_ + 0x1000)
            return "graphics ratio registers";
        if (phys >= 0xFF000000 && phys <= 0xFFFFFFFF)
            return "flash window";
        return fmt::format("memory at 0x{:X}", phys);
    }

    sim::Board &board_;
    sim::DriverAccess &driver_;
    uint16_t smbusBase_;
    uint64_t ecamBase_, acpiTables_, mailbox_, sideband_, graphicsRatio_;
    uint16_t pm1_ = 0x1800;
    // Both maps are keyed by the recording's numbers, not by the board's handles.
    std::map<uint64_t, Mapping> mappings_;
    std::map<uint64_t, uint64_t> blocks_;
    Coverage coverage_;
};

} // namespace

Coverage measure(const Recording &recording, sim::Board &imported)
{
    // One Replay serves the whole recording, since the mappings and blocks of earlier calls must
    // be known to later ones. Records without a "call" key are passed over.
    Replay replay(imported);
    for (const Recording::Record &record : recording.records()) {
        RecordReader r(recording, record);
        if (r.has("call"))
            replay.call(r);
    }
    replay.finish();
    return replay.coverage();
}

} // namespace zlboard::RecordingCoverage
