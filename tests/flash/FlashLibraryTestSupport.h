// Fixtures for the flash library's tests over the simulated board: the
// descriptors the firmware publishes at the addresses its DSDT names, edits
// of the DSDT in memory, and a firmware stand-in for the flash, secure-flash
// and variable SMIs that keeps what each request carried. Each test runs in a
// process of its own, so the library's process-wide state starts empty.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flash/transport.h"
#include "sim/core/Endian.h"
#include "sim/devices/Cmos.h"
#include "sim/devices/FlashChip.h"
#include "sim/firmware/CapsuleSignature.h"
#include "sim/firmware/SecureFlash.h"
#include "tests/platform/PlatformTestSupport.h"
#include "tests/sim/CapsuleTestSupport.h"
#include "zlsim/control.h"

namespace flashtest {

using namespace platformtest;

// The firmware-reserved RAM layout of the board's flash services.
constexpr uint32_t kKflh = 0x7FD10000;
constexpr uint32_t kKnvb = 0x7FD20000;
constexpr uint32_t kRequestBlock = 0x7FD10100;
constexpr uint32_t kQueryBuffer = 0x7FD10200;
constexpr uint32_t kLoadBuffer = 0x7FD10400;
constexpr uint32_t kVerifyBuffer = 0x7FD10500;
constexpr uint32_t kDataBuffer = 0x7FD30000;
constexpr uint32_t kChunkBuffer = 0x7FD50000;
constexpr uint32_t kVariableRequest = 0x7FD20100;
constexpr uint32_t kVariableParameters = 0x7FD20180;
constexpr uint32_t kVariableName = 0x7FD20200;
constexpr uint32_t kVariableData = 0x7FD60000;

struct KflhFields {
    uint32_t data = kDataBuffer, request = kRequestBlock, query = kQueryBuffer, load = kLoadBuffer,
             chunk = kChunkBuffer, verify = kVerifyBuffer;
};

inline void writeKflh(uint32_t at, const KflhFields &f = {})
{
    const uint32_t words[8] = {0, 0, f.data, f.request, f.query, f.load, f.chunk, f.verify};
    for (int i = 0; i < 8; i++)
        poke32(at + 4 * i, words[i]);
}

inline void writeKnvb()
{
    const uint32_t words[6] = {0, 0, kVariableRequest, kVariableParameters, kVariableName, kVariableData};
    for (int i = 0; i < 6; i++)
        poke32(kKnvb + 4 * i, words[i]);
}

inline uint64_t dsdtAddress()
{
    return acpi().dsdt();
}
inline uint32_t dsdtLength()
{
    return peek32(dsdtAddress() + 4);
}

// Offset in the DSDT of the AML NameOp that declares `name`.
inline uint32_t nameOpOffset(const char *name)
{
    std::vector<uint8_t> aml = peekBytes(dsdtAddress(), dsdtLength());
    for (size_t i = 0; i + 5 <= aml.size(); i++) {
        if (aml[i] == 0x08 && std::memcmp(&aml[i + 1], name, 4) == 0)
            return uint32_t(i);
    }
    ADD_FAILURE() << "the board's DSDT declares no " << name;
    return 0;
}

inline void pokeByte(uint64_t phys, uint8_t value)
{
    board().memory().write<uint8_t>(phys, value);
}

inline size_t liveMappings()
{
    return board().memory().liveMappings().size();
}
inline size_t liveAllocations()
{
    return board().memory().liveAllocations().size();
}
// The sizes the library asked for of the blocks still allocated (the board
// hands out whole pages).
inline std::vector<uint64_t> liveAllocationSizes()
{
    std::vector<uint64_t> sizes;
    for (const auto &a : board().memory().liveAllocations()) {
        for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::Allocate)) {
            if (r.ok && r.handle == a.handle)
                sizes.push_back(r.length);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

inline sim::Cmos &cmos()
{
    return board().component<sim::Cmos>(sim::Cmos::kComponentName);
}

// Byte values written to a port, in order.
inline std::vector<uint8_t> portWrites(uint16_t port)
{
    std::vector<uint8_t> values;
    for (const sim::AccessRecord &r : board().accessLog().ofKind(sim::AccessKind::PortWrite)) {
        if (r.address == port)
            values.push_back(uint8_t(r.value));
    }
    return values;
}

// One SMI as the firmware saw it: its command, the seven register values and
// the bytes of the request buffer they point at (flash requests: the request
// block and the start of the data buffer it names).
struct SmiSeen {
    uint8_t command;
    std::array<uint32_t, 7> registers;
    std::vector<uint8_t> request;
    std::vector<uint8_t> data;
};

// The firmware stand-in. `answer` may change the request buffer as the BIOS
// would (status bytes, query answer).
class FirmwareRecorder {
  public:
    std::vector<SmiSeen> seen;
    std::vector<std::string> events; // "smi 22", "notify 22": the order of SMIs and notifications
    std::function<void(SmiSeen &, uint64_t requestAddress)> answer;

    void attach(std::initializer_list<uint8_t> commands)
    {
        for (uint8_t c : commands)
            ZlsimSetSmiHandler(c, &FirmwareRecorder::onSmi, this);
    }
    void attachAll()
    {
        attach({SECURE_REQ_LOAD, SECURE_REQ_QUERY, SECURE_REQ_VERIFY, FLASH_REQ_BEGIN, FLASH_REQ_CLEAR_NV,
                FLASH_REQ_ERASE, FLASH_REQ_WRITE, FLASH_REQ_END, VARIABLE_SERVICE_SMI});
    }
    std::vector<SmiSeen> of(uint8_t command) const
    {
        std::vector<SmiSeen> out;
        for (const SmiSeen &s : seen) {
            if (s.command == command)
                out.push_back(s);
        }
        return out;
    }

  private:
    static void CDECL onSmi(uint8_t command, uint32_t registers[7], void *context)
    {
        auto *self = static_cast<FirmwareRecorder *>(context);
        SmiSeen s{command, {}, {}, {}};
        std::copy(registers, registers + 7, s.registers.begin());
        uint64_t address;
        size_t length;
        if (command == VARIABLE_SERVICE_SMI) {
            address = registers[4];
            length = 48;
        } else if (command >= FLASH_REQ_BEGIN) {
            address = registers[1];
            length = FLASH_REQUEST_BLOCK_SIZE;
        } else {
            address = uint64_t(registers[2]) << 32 | registers[1];
            length = command == SECURE_REQ_QUERY ? QUERY_BUFFER_SIZE : 34;
        }
        s.request = peekBytes(address, length);
        if (command >= FLASH_REQ_BEGIN && command != VARIABLE_SERVICE_SMI && s.request.size() == length)
            s.data = peekBytes(sim::readLe32(s.request, 0), 0x1000);
        if (command == SECURE_REQ_LOAD && s.request.size() == length)
            s.data = peekBytes(uint32_t(sim::readLe32(s.request, 0)), sim::readLe32(s.request, 12));
        char text[16];
        std::snprintf(text, sizeof text, "smi %02X", command);
        self->events.push_back(text);
        if (self->answer)
            self->answer(s, address);
        self->seen.push_back(std::move(s));
    }
};

// A progress record as the tests keep it: the packed record's fields, each at
// its natural alignment, so that a check may bind them by reference (in a
// vector of packed records the fields of every record but the first lie at
// odd addresses).
struct SeenProgress {
    uint32_t dataBuffer;
    uint32_t offset;
    uint32_t length;
    uint32_t checksum;
    uint8_t code;
};

// The progress callback's view, shared with the recorder so that the order
// of notifications and SMIs shows.
struct ProgressSeen {
    std::vector<SeenProgress> records;
    std::vector<std::string> *events = nullptr;
};

inline ProgressSeen *g_progress = nullptr;

inline void CDECL recordProgress(ProgressRecord record)
{
    if (g_progress == nullptr)
        return;
    g_progress->records.push_back(
        {record.dataBuffer, record.offset, record.length, record.checksum, record.code});
    if (g_progress->events != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "notify %02X", record.code);
        g_progress->events->push_back(text);
    }
}

inline uintptr_t progressCallback()
{
    return reinterpret_cast<uintptr_t>(&recordProgress);
}

// The board's flash chip and secure-flash service, and the test key that service trusts.
inline sim::FlashChip &flashChip()
{
    return board().component<sim::FlashChip>(sim::FlashChip::kComponentName);
}

inline sim::SecureFlash &secureFlash()
{
    return board().component<sim::SecureFlash>(sim::SecureFlash::kComponentName);
}

inline const sim::CapsuleSigningKey &testKey()
{
    static const sim::CapsuleSigningKey key = simtest::testSigningKey();
    return key;
}

// How many secure-flash requests of `command` the BIOS received.
inline size_t requestsOf(uint8_t command)
{
    size_t n = 0;
    for (const sim::SecureFlash::Request &r : secureFlash().requests())
        n += r.command == command;
    return n;
}

// The kinds of the verify requests the BIOS received, in order.
inline std::vector<uint8_t> verifyKinds()
{
    std::vector<uint8_t> kinds;
    for (const sim::SecureFlash::Request &r : secureFlash().requests()) {
        if (r.command == sim::SecureFlash::kVerifyCommand)
            kinds.push_back(r.kind);
    }
    return kinds;
}

} // namespace flashtest
