// The plug-in's item entry points with hostile status records: the catalogue
// is built once over the simulated default board, and each run calls the
// registered get and set entries with the fuzzer's item, value, operation,
// data size and data. A data area is allocated at the size the record
// claims, so that a read or write past it is seen. A data size of 0 with a
// data area is the host trusting the item: the area then holds the
// fuzzer's (key, value) pairs and a closing 0xFFFFFFFF key, as such a host
// passes them, in at least the 64 bytes such a host gives the fan source
// list items (sixteen entries).
//
// Input: calls, each: item (1 byte, an index into the registrations),
// kind (1 byte: bit 0 set, else get; bit 1 a data area), value (4 bytes LE),
// operation (4 bytes LE), data size (2 bytes LE), data length (1 byte), data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/items.h"
#include "sim/core/Board.h"
#include "sim/core/Endian.h"
#include "sim/standins/BoardInstance.h"
#include "zlsim/hub_registry.h"

// The board and the items keep their state from run to run, as in the host,
// and the board's logs only grow: what a run leaves allocated is no leak.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

struct Entries {
    ItemEntry get;
    ItemEntry set;
};

std::vector<Entries> g_items;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ZlhubClear();
    RunStartupChains();
    for (uint32_t i = 0; i < ZlhubCount(); i++) {
        DescribeEntry describe;
        Entries e;
        if (ZlhubEntryAt(i, &describe, &e.get, &e.set))
            g_items.push_back(e);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_items.empty())
        return 0;
    sim::board().accessLog().clear();
    sim::board().trace().clear();
    constexpr size_t kCallHeader = 13;
    constexpr size_t kTrustedAreaSize = 64;
    for (size_t at = 0; at + kCallHeader <= size;) {
        const Entries &item = g_items[data[at] % g_items.size()];
        const uint8_t kind = data[at + 1];
        ItemStatus status{};
        status.status = STATUS_NOT_ANSWERED;
        status.value = sim::readLe32(data + at + 2);
        status.operation = sim::readLe32(data + at + 6);
        const uint32_t dataSize = uint32_t(data[at + 10]) | uint32_t(data[at + 11]) << 8;
        size_t length = data[at + 12];
        at += kCallHeader;
        if (length > size - at)
            length = size - at;
        const uint8_t *bytes = data + at;
        at += length;

        std::vector<uint8_t> area;
        if (kind & 2) {
            if (dataSize != 0) {
                area.assign(dataSize, 0);
                std::memcpy(area.data(), bytes, length < dataSize ? length : dataSize);
            } else {
                area.assign(bytes, bytes + (length & ~size_t(7)));
                area.insert(area.end(), 4, 0xFF);
                if (area.size() < kTrustedAreaSize)
                    area.resize(kTrustedAreaSize, 0xFF);
            }
            // An empty vector has no storage to point at; a one-byte area does.
            status.data = area.data();
        }
        status.dataSize = dataSize;
        ItemStatus *answer = (kind & 1) ? item.set(&status) : item.get(&status);
        (void)answer;
    }
    return 0;
}
