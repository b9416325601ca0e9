#include "platform/acpi.h"

#include "framework/trace.h"
#include "platform/mapping.h"
#include "platform/port_io.h"
#include "zl/kernel32.h"
#include "zl/zlio.h"

namespace {

constexpr PHYS BIOS_AREA = 0xE0000;
constexpr uint32_t BIOS_AREA_SIZE = 0x20000;
constexpr uint32_t RSDT_MAX_ENTRIES = 256;
constexpr uint32_t RSDT_MAP_SIZE = ACPI_HEADER_LENGTH + RSDT_MAX_ENTRIES * 4; // 1060
constexpr uint32_t FADT_PREFIX_SIZE = 44;
constexpr uint32_t FACS_MAP_SIZE = 24;
constexpr uint32_t ENABLE_WAIT_TRIES = 10000;

uint32_t g_rsdtAddress;
uint8_t g_fadt[FADT_COPY_SIZE];
uint16_t g_pm1EventPort;
uint32_t g_facsAddress;

// Table fields sit wherever the firmware put the table (the RSDP on any
// 16-byte boundary, entries and names at any byte): read them a byte at a
// time.
bool FindRsdt()
{
    if (g_rsdtAddress != 0)
        return true;
    PhysicalMapping area(BIOS_AREA, BIOS_AREA_SIZE);
    if (!area.Ok())
        return false;
    int32_t match = FindWidePattern(area.Bytes(), BIOS_AREA_SIZE, u"RSD PTR");
    // A signature too close to the end of the area has no RSDT field inside it.
    if (match < 0 || static_cast<uint32_t>(match) + RSDP_RSDT_OFFSET + 4 > BIOS_AREA_SIZE)
        return false;
    g_rsdtAddress = ReadLe32(area.Bytes() + match + RSDP_RSDT_OFFSET);
    return g_rsdtAddress != 0;
}

// The RSDT's entries, searched in order. A pass ends at the first match or
// at an entry whose own header cannot be mapped, which ends the whole
// search.
enum class Search { Found, NotFound, Stopped };

Search FindBySignature(const uint8_t *entries, uint32_t count, uint32_t signature, uint32_t *found)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t address = ReadLe32(entries + 4 * i);
        PhysicalMapping header(address, ACPI_HEADER_LENGTH);
        if (!header.Ok())
            return Search::Stopped;
        if (header.Read32(0) == signature) {
            *found = address;
            return Search::Found;
        }
    }
    return Search::NotFound;
}

// A fixed ACPI description table is also recognised by its DSDT pointer,
// for firmware whose FADT carries another signature. An entry whose DSDT
// pointer leads nowhere mappable is simply not taken.
Search FindByDsdtPointer(const uint8_t *entries, uint32_t count, uint32_t *found)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t address = ReadLe32(entries + 4 * i);
        PhysicalMapping prefix(address, FADT_PREFIX_SIZE);
        if (!prefix.Ok())
            return Search::Stopped;
        PhysicalMapping dsdt(prefix.Read32(FADT_DSDT_OFFSET), ACPI_HEADER_LENGTH);
        if (dsdt.Ok() && CompareBytes(dsdt.Bytes(), "DSDT", 4) == 0) {
            *found = address;
            return Search::Found;
        }
    }
    return Search::NotFound;
}

bool FacsAddress(uint32_t *address)
{
    if (g_facsAddress == 0) {
        if (GetPm1EventPort() == 0)
            return false;
        g_facsAddress = ReadLe32(g_fadt + FADT_FACS_OFFSET);
    }
    *address = g_facsAddress;
    return g_facsAddress != 0;
}

void SetPortBits(uint16_t port, uint8_t bits)
{
    SetPortVal(port, InByte(port) | bits, 1);
}

} // namespace

uint32_t FindAcpiTable(uint32_t signature)
{
    if (!FindRsdt())
        return 0;
    PhysicalMapping rsdt(g_rsdtAddress, RSDT_MAP_SIZE);
    if (!rsdt.Ok())
        return 0;
    uint32_t length = ReadLe32(rsdt.Bytes() + ACPI_TABLE_LENGTH_OFFSET);
    // A length below the header would make the entry count wrap.
    if (length < ACPI_HEADER_LENGTH)
        return 0;
    uint32_t count = (length - ACPI_HEADER_LENGTH) / 4;
    if (count > RSDT_MAX_ENTRIES)
        count = RSDT_MAX_ENTRIES;
    const uint8_t *entries = rsdt.Bytes() + ACPI_HEADER_LENGTH;

    uint32_t found = 0;
    Search search = FindBySignature(entries, count, signature, &found);
    if (search == Search::NotFound && signature == ACPI_SIG_FACP)
        search = FindByDsdtPointer(entries, count, &found);
    return search == Search::Found ? found : 0;
}

uint32_t GetAcpiTable(uint32_t signature, void *buffer, uint32_t size)
{
    HANDLE kernel32 = LoadLibraryA("kernel32.dll");
    if (kernel32 == nullptr)
        return 0;
    auto firmwareTable =
        reinterpret_cast<GetSystemFirmwareTableFn>(GetProcAddress(kernel32, "GetSystemFirmwareTable"));
    if (firmwareTable != nullptr) {
        // The function answers the table's size; one larger than the buffer
        // means nothing was copied.
        uint32_t copied = firmwareTable(ACPI_PROVIDER, signature, buffer, size);
        return copied != 0 && copied <= size ? 1 : 0;
    }

    uint32_t address = FindAcpiTable(signature);
    if (address == 0)
        return 0;
    PhysicalMapping table(address, size);
    if (!table.Ok())
        return 0;
    uint32_t length = size >= 8 ? ReadLe32(table.Bytes() + ACPI_TABLE_LENGTH_OFFSET) : size;
    CopyBytes(buffer, table.Bytes(), length < size ? length : size);
    return 1;
}

uint16_t GetPm1EventPort()
{
    if (g_pm1EventPort == 0 && GetAcpiTable(ACPI_SIG_FACP, g_fadt, FADT_COPY_SIZE)) {
        uint16_t port = static_cast<uint16_t>(ReadLe32(g_fadt + FADT_PM1A_EVENT_OFFSET));
        // The release signal writes the chipset's register 0x30 above the
        // block: a block so high that it would wrap into the legacy ports at
        // 0 is none.
        if (port <= 0xFFFF - PM1_RELEASE_OFFSET)
            g_pm1EventPort = port;
    }
    return g_pm1EventPort;
}

const uint8_t *FadtCopy()
{
    return g_fadt;
}

uint32_t WaitGlobalLockEnabled(uint32_t tries)
{
    uint16_t port = GetPm1EventPort();
    if (port == 0)
        return 0;
    uint32_t rereads = 0;
    for (;;) {
        uint32_t value = 0;
        GetPortVal(port, &value, 4);
        if (value & PM1_GBL_EN_BIT32)
            return 1;
        Sleep(1);
        if (tries != 0 && rereads == tries)
            return 0;
        rereads++;
    }
}

uint32_t AcquireGlobalLock(uint32_t tries)
{
    // Without a FADT there is no event block to wait on.
    if (GetPm1EventPort() == 0)
        return 0;
    if (!WaitGlobalLockEnabled(ENABLE_WAIT_TRIES))
        return 0;
    uint32_t facs;
    if (!FacsAddress(&facs))
        return 0;
    PhysicalMapping mapping(facs, FACS_MAP_SIZE);
    if (!mapping.Ok())
        return 0;
    volatile uint32_t *lock =
        reinterpret_cast<volatile uint32_t *>(mapping.Bytes() + FACS_GLOBAL_LOCK_OFFSET);

    // The firmware in SMM updates the field concurrently: a locked
    // compare-and-exchange, as the ACPI protocol asks.
    uint32_t expected = *lock;
    for (uint32_t attempt = 0; tries == 0 || attempt < tries; attempt++) {
        uint32_t desired =
            (expected & GLOBAL_LOCK_OWNED) ? (GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING) : GLOBAL_LOCK_OWNED;
        uint32_t found = __sync_val_compare_and_swap(lock, expected, desired);
        if (found == expected && !(found & GLOBAL_LOCK_OWNED))
            return 1;
        expected = found;
        Sleep(1);
    }
    return 0;
}

void ReleaseGlobalLock()
{
    uint32_t facs;
    if (!FacsAddress(&facs))
        return;
    PhysicalMapping mapping(facs, FACS_MAP_SIZE);
    if (!mapping.Ok())
        return;
    volatile uint32_t *lock =
        reinterpret_cast<volatile uint32_t *>(mapping.Bytes() + FACS_GLOBAL_LOCK_OFFSET);

    uint32_t old;
    do {
        old = *lock;
    } while (__sync_val_compare_and_swap(lock, old, old & ~(GLOBAL_LOCK_OWNED | GLOBAL_LOCK_PENDING)) != old);

    // The firmware waits for the lock: tell it that it is free.
    if ((old & GLOBAL_LOCK_PENDING) && g_pm1EventPort != 0) {
        SetPortBits(static_cast<uint16_t>(g_pm1EventPort + PM1_ENABLE_OFFSET), PM1_GBL_BIT);
        SetPortBits(g_pm1EventPort, PM1_GBL_BIT);
        SetPortBits(static_cast<uint16_t>(g_pm1EventPort + PM1_RELEASE_OFFSET), PM1_RELEASE_BIT);
    }
}
