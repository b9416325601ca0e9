// The BIOS's UEFI variable service for code under the OS: software SMI 0xEF, with the physical
// address of a VariableRequest block in register value 4 (ESI). It serves SetVariable into the
// board's variable store.
//
// VariableRequest (a register image, little-endian):
//   0  bits 0-7 0xEF, bits 8-15 the function (3 = SetVariable). The firmware answers with bits 0-7
//      0 (no longer 0xEF: the request was handled) and bits 8-15 the error code, 0 on success.
//   4  physical address of the VariableParameters block
//   24 bit 0 set by the firmware when the request failed
// VariableParameters:
//   0 vendor GUID (EFI_GUID layout)   16 address of the name (UTF-16, zero-terminated)
//   20 attributes   24 data size   28 address of the data
//
// SetVariable follows the UEFI rules for a non-authenticated variable store: a size of 0 deletes
// the variable; an existing variable is rewritten only with its own attributes. Error codes:
//   0x82 invalid parameter: a name that is empty, not text or not terminated within the name buffer
//        (512 bytes), runtime access without boot-service access, unknown attribute bits, data
//        larger than the store's limit, a block not in RAM, or an existing variable rewritten
//        with other attributes
//   0x86 unsupported: a function other than SetVariable, authenticated-write attributes, or a
//        volatile variable (this store keeps only non-volatile variables)
//   0x8E not found: deleting a variable that does not exist
// A request block that is not in RAM is left alone (the caller still sees 0xEF).
//
// Profile section: "variableService": {"maxDataSize": "0x10000"}. Without it SMI 0xEF is free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/BoundedLog.h"
#include "sim/core/PhysicalMemory.h"
#include "sim/core/ProfileNode.h"
#include "sim/core/SmiHandler.h"
#include "sim/firmware/Guid.h"
#include "sim/firmware/VariableStore.h"

namespace sim {

class VariableService : public SmiHandler {
  public:
    static constexpr const char *kSection = "variableService";
    static constexpr const char *kComponentName = "variable-service";
    static constexpr uint8_t kSmiCommand = 0xEF;
    static constexpr uint8_t kSetVariable = 3;
    static constexpr uint32_t kDefaultMaxDataSize = 0x10000;
    static constexpr std::size_t kNameBufferSize = 512;

    static constexpr std::size_t kFunctionAt = 0;
    static constexpr std::size_t kParametersAt = 4;
    static constexpr std::size_t kFailedAt = 24;
    static constexpr std::size_t kRequestSize = 28;
    static constexpr std::size_t kGuidAt = 0;
    static constexpr std::size_t kNameAddressAt = 16;
    static constexpr std::size_t kAttributesAt = 20;
    static constexpr std::size_t kDataSizeAt = 24;
    static constexpr std::size_t kDataAddressAt = 28;
    static constexpr std::size_t kParametersSize = 32;

    static constexpr uint8_t kSuccess = 0;
    static constexpr uint8_t kInvalidParameter = 0x82;
    static constexpr uint8_t kUnsupported = 0x86;
    static constexpr uint8_t kNotFound = 0x8E;

    // EFI_VARIABLE_* bits this store knows; the authenticated-write ones it refuses.
    static constexpr uint32_t kHardwareErrorRecord = 0x8;
    static constexpr uint32_t kAuthenticatedWrite = 0x10;
    static constexpr uint32_t kTimeBasedAuthenticatedWrite = 0x20;
    static constexpr uint32_t kAppendWrite = 0x40;
    static constexpr uint32_t kKnownAttributes = 0x7F;

    struct Request {
        uint32_t address = 0;
        uint8_t function = 0;
        Guid guid;
        std::string name; // UTF-8; empty when not read
        uint32_t attributes = 0;
        uint32_t dataSize = 0;
        uint8_t error = 0;
        bool handled = false; // false: the request block was not in RAM
    };

    VariableService(const ProfileNode &section, PhysicalMemory &memory, VariableStore &store);

    uint32_t maxDataSize() const { return maxDataSize_; }

    void handleSmi(uint8_t command, SmiRegisters &registers) override;

    const BoundedLog<Request> &requests() const { return requests_.whole("the variable service's requests"); }
    void clearRequests() { requests_.clear(); }

  private:
    uint8_t setVariable(Request &request, uint32_t parameters);

    PhysicalMemory &memory_;
    VariableStore &store_;
    uint32_t maxDataSize_;
    BoundedLog<Request> requests_;
};

} // namespace sim
