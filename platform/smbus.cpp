#include "platform/smbus.h"

#include "platform/bus_mutex.h"
#include "platform/mapping.h"
#include "platform/physical.h"
#include "platform/port_io.h"
#include "zl/zlio.h"

namespace {

uint16_t g_smbusBase;

constexpr uint32_t CLAIM_WAITS = 1000;
constexpr uint32_t COMPLETION_POLLS = 24576;
constexpr uint32_t FINISH_POLLS = 16383;
constexpr uint8_t CLEAR_STATUS = 0xBF; // every status bit but in-use
constexpr uint8_t COMPLETION_BITS = SMBUS_STS_BYTE_DONE | SMBUS_STS_ERRORS | SMBUS_STS_COMPLETE;
constexpr uint8_t FINISH_BITS = SMBUS_STS_ERRORS | SMBUS_STS_COMPLETE;

// The base, looked up once it is known; 0 (not found) is looked up again.
uint16_t SmbusBase()
{
    if (g_smbusBase == 0)
        g_smbusBase = GetSmbusBase();
    return g_smbusBase;
}

} // namespace

uint16_t GetSmbusBase()
{
    PhysicalMapping bus0(ECAM_BASE, ECAM_BUS_SIZE);
    if (!bus0.Ok())
        return 0;
    uint16_t base = *reinterpret_cast<volatile const uint16_t *>(bus0.Bytes() + SMBUS_BASE_REGISTER);
    // All ones is what a configuration read of a function that is absent or
    // hidden by the firmware answers: no base, and no transfer on the ports
    // at 0xFFF0 that belong to no controller.
    if (base == 0xFFFF)
        return 0;
    return static_cast<uint16_t>(base & ~0xF);
}

uint32_t SmbusTransaction(uint16_t base, uint8_t addressByte, uint8_t command, uint8_t protocol,
                          uint8_t *data)
{
    const uint16_t status = base + SMBUS_HOST_STATUS;

    // Claim: the in-use flag is the only arbitration with the firmware and
    // other drivers. A controller busy past the wait is taken over.
    for (uint32_t waits = 0; (InByte(status) & SMBUS_STS_IN_USE) != 0 && waits < CLAIM_WAITS; ++waits)
        DelayMs(1);
    InByte(status);
    OutByte(status, CLEAR_STATUS);

    OutByte(base + SMBUS_HOST_COMMAND, command);
    OutByte(base + SMBUS_TRANSMIT_ADDRESS, addressByte);
    const bool read = (addressByte & 1) != 0;
    if (!read)
        OutByte(base + SMBUS_HOST_DATA0, *data);
    OutByte(base + SMBUS_HOST_CONTROL, protocol);
    OutByte(base + SMBUS_HOST_CONTROL, protocol | SMBUS_START);

    uint8_t seen = 0;
    for (uint32_t poll = 0; poll < COMPLETION_POLLS; ++poll) {
        InByte(SMBUS_DELAY_PORT);
        seen = InByte(status);
        if ((seen & COMPLETION_BITS) != 0)
            break;
    }
    const uint32_t result =
        (seen & SMBUS_STS_COMPLETE) != 0 && (seen & SMBUS_STS_ERRORS) == 0 ? SMBUS_OK : SMBUS_FAILED;
    if (result == SMBUS_OK && read)
        *data = InByte(base + SMBUS_HOST_DATA0);

    for (uint32_t poll = 0; poll < FINISH_POLLS; ++poll) {
        if ((InByte(status) & FINISH_BITS) != 0)
            break;
    }
    OutByte(status, CLEAR_STATUS);

    OutByte(base + SMBUS_AUX_CONTROL, static_cast<uint8_t>(InByte(base + SMBUS_AUX_CONTROL) & ~1));
    OutByte(status, SMBUS_STS_IN_USE);
    return result;
}

uint32_t SmbusReadByte(uint8_t address, uint8_t command)
{
    uint16_t base = SmbusBase();
    if (base == 0)
        return SMBUS_FAILED & 0xFFFFFF00;
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held())
        return SMBUS_FAILED & 0xFFFFFF00;
    uint8_t data = 0;
    uint32_t result = SmbusTransaction(base, static_cast<uint8_t>(address << 1 | 1), command,
                                       SMBUS_PROTOCOL_BYTE_DATA, &data);
    return (result & 0xFFFFFF00) | data;
}

uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value)
{
    uint16_t base = SmbusBase();
    if (base == 0)
        return SMBUS_FAILED;
    BusMutexHold hold(BusMutex::Smbus);
    if (!hold.Held())
        return SMBUS_FAILED;
    return SmbusTransaction(base, static_cast<uint8_t>(address << 1), command, SMBUS_PROTOCOL_BYTE_DATA,
                            &value);
}
