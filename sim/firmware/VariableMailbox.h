// The BIOS's variable mailbox: a software-SMI service (command 0x90) that reads or writes one field
// of a UEFI variable for code running under the OS. The caller leaves a 272-byte request at offset 0
// of the mailbox, a block of firmware-reserved RAM whose address the DSDT publishes as RAMB, and
// writes 0x90 to the SMI command port; the handler has answered by the time that write returns.
//
// Request record (little-endian 32-bit numbers):
//   0 field offset   4 field size   8 data word   12 command (0x80000006 read, 0x80000007 write)
//   16 vendor GUID (EFI_GUID layout)   32 variable name, UTF-16, zero-terminated within 240 bytes
//
// A read leaves the field's little-endian value in the data word; a write stores the data word's low
// `size` bytes into the variable. Fields of 1 to 4 bytes are served, the width of the data word.
// Anything the handler cannot serve (no such variable, a field that is not wholly inside the data, a
// field size of 0 or above 4, an unknown command, a name with no terminator) answers data 0 and
// stores nothing. The recent requests are kept in requests() (BoundedLog), with what became of
// each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/SmiHandler.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableStore.h"

namespace sim {

class VariableMailbox : public SmiHandler {
  public:
    static constexpr const char *kSection = "variableMailbox";
    // The board component: board.component<VariableMailbox>(VariableMailbox::kComponentName).
    static constexpr const char *kComponentName = "variable-mailbox";
    static constexpr uint8_t kSmiCommand = 0x90;
    static constexpr uint64_t kDefaultAddress = 0x7FD00000;
    static constexpr uint32_t kReadField = 0x80000006;
    static constexpr uint32_t kWriteField = 0x80000007;

    static constexpr std::size_t kFieldOffsetAt = 0;
    static constexpr std::size_t kFieldSizeAt = 4;
    static constexpr std::size_t kDataAt = 8;
    static constexpr std::size_t kCommandAt = 12;
    static constexpr std::size_t kGuidAt = 16;
    static constexpr std::size_t kNameAt = 32;
    static constexpr std::size_t kNameBytes = 240;
    static constexpr std::size_t kRequestSize = kNameAt + kNameBytes;
    static constexpr unsigned kLargestField = 4;

    enum class Outcome {
        Read,
        Written,
        NoSuchVariable,
        FieldOutsideData,
        BadFieldSize,
        UnknownCommand,
        BadName,
        Unreachable, // the request record is not in RAM: nothing was read or answered
    };

    struct Request {
        uint32_t command = 0;
        uint32_t fieldOffset = 0;
        uint32_t fieldSize = 0;
        uint32_t dataIn = 0;  // the data word as the caller left it
        uint32_t dataOut = 0; // the data word as the handler left it
        Guid guid;
        std::string name; // UTF-8; empty when the name was not text
        Outcome outcome = Outcome::Unreachable;
    };

    VariableMailbox(PhysicalMemory &memory, VariableStore &store, uint64_t address)
        : memory_(memory), store_(store), address_(address)
    {
    }

    uint64_t address() const { return address_; }

    void handleSmi(uint8_t command, SmiRegisters &registers) override;

    const BoundedLog<Request> &requests() const { return requests_.whole("the variable mailbox's requests"); }
    void clearRequests() { requests_.clear(); }

    static const char *outcomeName(Outcome outcome);

  private:
    Outcome serve(Request &request);

    PhysicalMemory &memory_;
    VariableStore &store_;
    uint64_t address_;
    BoundedLog<Request> requests_;
};

} // namespace sim
