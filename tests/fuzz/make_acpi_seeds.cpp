// Writes the acpi_discovery seeds from the simulated board's tables: the
// default board's RSDP, RSDT, FADT, FACS, DSDT and flash descriptors as the
// target's pieces of memory, once with the operating system's copies offered
// and once without. Run by hand when the board's tables change:
//   build/linux-fuzz/bin/make_acpi_seeds tests/fuzz/seeds/acpi_discovery
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/core/Board.h"
#include "sim/firmware/AcpiTables.h"
#include "sim/firmware/FlashDescriptors.h"
#include "sim/standins/BoardInstance.h"

namespace {

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

void piece(std::vector<uint8_t> &out, uint64_t phys, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    if (!sim::board().memory().readBytes(phys, bytes)) {
        std::fprintf(stderr, "the board has no memory at 0x%llX\n", static_cast<unsigned long long>(phys));
        std::exit(1);
    }
    put32(out, uint32_t(phys));
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

uint32_t tableLength(uint64_t phys)
{
    return sim::board().memory().read<uint32_t>(phys + 4).value();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_acpi_seeds FOLDER\n");
        return 1;
    }
    const sim::AcpiTables &acpi = sim::board().component<sim::AcpiTables>(sim::AcpiTables::kComponentName);
    for (uint8_t options : {0, 3}) {
        std::vector<uint8_t> seed = {options};
        put32(seed, sim::AcpiTables::kSignatureFadt);
        seed.push_back(0x00);
        seed.push_back(0x10); // a 4 KiB copy
        piece(seed, acpi.rsdp(), sim::AcpiTables::kRsdpLength);
        piece(seed, acpi.rsdt(), tableLength(acpi.rsdt()));
        piece(seed, acpi.fadt(), tableLength(acpi.fadt()));
        piece(seed, acpi.facs(), sim::AcpiTables::kFacsLength);
        piece(seed, acpi.dsdt(), tableLength(acpi.dsdt()));
        piece(seed, sim::FlashDescriptors::kKflhAddress, sim::FlashDescriptors::kKflhSize);
        piece(seed, sim::FlashDescriptors::kKnvbAddress, sim::FlashDescriptors::kKnvbSize);
        const std::string path =
            std::string(argv[1]) + (options ? "/board-tables-os-copies" : "/board-tables");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(seed.data()), seed.size());
    }
    return 0;
}
