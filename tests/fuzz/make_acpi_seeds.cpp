// Writes the acpi_discovery seeds from the simulated board's tables: the
// default board's RSDP, RSDT, FADT, FACS, DSDT and flash descriptors as the
// target's pieces of memory, once with the operating system's copies offered
// and once without, and once more with a KNVB descriptor whose name buffer
// lies one byte into the first block the library allocates (the FADT copy's
// page of the variable service's own discovery), so that the variable name is
// written at an odd address. Run by hand when the board's tables change:
//   build/linux-fuzz/bin/make_acpi_seeds tests/fuzz/seeds/acpi_discovery
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/core/Board.h"
#include "sim/core/Endian.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/FlashDescriptors.h"
#include "sim/standins/BoardInstance.h"
#include "tests/fuzz/FakeDriver.h"

namespace {

std::vector<uint8_t> boardBytes(uint64_t phys, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    if (!sim::board().memory().readBytes(phys, bytes)) {
        std::fprintf(stderr, "the board has no memory at 0x%llX\n", static_cast<unsigned long long>(phys));
        std::exit(1);
    }
    return bytes;
}

void piece(std::vector<uint8_t> &out, uint64_t phys, const std::vector<uint8_t> &bytes)
{
    const auto length = uint32_t(bytes.size());
    sim::appendLe32(out, uint32_t(phys));
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void piece(std::vector<uint8_t> &out, uint64_t phys, uint32_t length)
{
    piece(out, phys, boardBytes(phys, length));
}

uint32_t tableLength(uint64_t phys)
{
    return sim::board().memory().read<uint32_t>(phys + 4).value();
}

// The board's tables as the target's input, the KNVB descriptor's name
// buffer moved to nameBuffer unless that is 0.
std::vector<uint8_t> boardTables(uint8_t options, uint32_t nameBuffer)
{
    const sim::AcpiTables &acpi = sim::board().component<sim::AcpiTables>(sim::AcpiTables::kComponentName);
    std::vector<uint8_t> seed = {options};
    sim::appendLe32(seed, sim::AcpiTables::kSignatureFadt);
    seed.push_back(0x00);
    seed.push_back(0x10); // a 4 KiB copy
    piece(seed, acpi.rsdp(), sim::AcpiTables::kRsdpLength);
    piece(seed, acpi.rsdt(), tableLength(acpi.rsdt()));
    piece(seed, acpi.fadt(), tableLength(acpi.fadt()));
    piece(seed, acpi.facs(), sim::AcpiTables::kFacsLength);
    piece(seed, acpi.dsdt(), tableLength(acpi.dsdt()));
    piece(seed, sim::FlashDescriptors::kKflhAddress, sim::FlashDescriptors::kKflhSize);
    std::vector<uint8_t> knvb =
        boardBytes(sim::FlashDescriptors::kKnvbAddress, sim::FlashDescriptors::kKnvbSize);
    if (nameBuffer != 0) {
        sim::writeLe32(knvb, sim::FlashDescriptors::kKnvbNameBuffer, nameBuffer);
    }
    piece(seed, sim::FlashDescriptors::kKnvbAddress, knvb);
    return seed;
}

void write(const std::string &path, const std::vector<uint8_t> &seed)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(seed.data()), seed.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_acpi_seeds FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    write(folder + "/board-tables", boardTables(0, 0));
    write(folder + "/board-tables-os-copies", boardTables(3, 0));
    write(folder + "/variable-name-at-odd-address", boardTables(2, fuzz::kAllocationBase + 1));
    return 0;
}
