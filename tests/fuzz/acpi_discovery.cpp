// The ACPI table discovery over hostile firmware tables: the fuzzer's bytes
// are the physical memory the tables are found in. Each run discovers
// afresh what the plug-in and the flash library look for: the RSDP in the
// BIOS area, the RSDT's entries, the FADT (by signature and by its DSDT
// pointer) and its copy, the DSDT and its scans for RAMB, KFLH and KNVB, and
// the buffers those descriptors name. Every mapping and allocation must be
// released when the calls return.
//
// Input: options (1 byte: bit 0 the operating system's GetSystemFirmwareTable
// offered, bit 1 the variable service answers, bit 2 its answer is a
// failure), a table signature to look up (4 bytes), a buffer size for the
// DSDT copy (2 bytes LE), then pieces of memory, each: physical address (4
// bytes LE), length (2 bytes LE), bytes. Memory not in a piece reads 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flash/transport.h"
#include "platform/acpi.h"
#include "platform/mailbox.h"
#include "sim/core/Endian.h"
#include "tests/fuzz/DiscoveryState.h"
#include "tests/fuzz/FakeDriver.h"

namespace {

struct Piece {
    uint32_t phys;
    const uint8_t *bytes;
    uint32_t length;
};

std::vector<Piece> g_pieces;
uint8_t g_options;

// The operating system's copy of a table: the last piece that starts with
// the signature.
uint32_t TableWithSignature(uint32_t signature)
{
    for (auto p = g_pieces.rbegin(); p != g_pieces.rend(); ++p) {
        if (p->length >= 4 && sim::readLe32(p->bytes) == signature)
            return p->phys;
    }
    return 0;
}

void Firmware(uint8_t command, ZlioRegs &regs)
{
    if (command != VARIABLE_SERVICE_SMI || (g_options & 2) == 0)
        return;
    if (auto *r = reinterpret_cast<VariableRequest *>(
            fuzz::Reach(regs.v[REG_VARIABLE_REQUEST], sizeof(VariableRequest)))) {
        r->function = (g_options & 4) ? 0x8E00 : 0;
        r->status = (g_options & 4) ? 1 : 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::SetSmiHandler(Firmware);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7)
        return 0;
    ForgetAcpiTables();
    ForgetMailbox();
    fuzz::Reset();
    g_pieces.clear();
    g_options = data[0];
    const uint32_t signature = sim::readLe32(data + 1);
    const uint32_t copySize = uint32_t(data[5]) | uint32_t(data[6]) << 8;
    for (size_t at = 7; at + 6 <= size;) {
        Piece p{sim::readLe32(data + at), data + at + 6,
                uint32_t(data[at + 4]) | uint32_t(data[at + 5]) << 8};
        at += 6;
        if (p.length > size - at)
            p.length = static_cast<uint32_t>(size - at);
        fuzz::Place(p.phys, p.bytes, p.length);
        g_pieces.push_back(p);
        at += p.length;
    }
    fuzz::SetFirmwareTable((g_options & 1) ? fuzz::FirmwareTableLookup(TableWithSignature) : nullptr);

    // The plug-in's discovery: the event port from the FADT copy, a table by
    // signature, the mailbox from the DSDT.
    GetPm1EventPort();
    FindAcpiTable(ACPI_SIG_DSDT);
    FindAcpiTable(signature);
    std::vector<uint8_t> copy(copySize);
    GetAcpiTable(ACPI_SIG_DSDT, copy.data(), copySize);
    FindMailbox();

    // The flash library's: KFLH at the first open of a flash context, KNVB
    // for each variable request.
    if (OpenFlashContext() == 0)
        CloseFlashContext();
    ForgetSecureFlash();
    static const EfiGuid guid = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const uint8_t value = 1;
    SetFirmwareVariable(u"FuzzVariable", &guid, EFI_VARIABLE_NV_BS_RT, sizeof value, &value);

    const std::string left = fuzz::Leftovers();
    if (!left.empty()) {
        std::fprintf(stderr, "the discovery left %s behind\n", left.c_str());
        std::abort();
    }
    return 0;
}
