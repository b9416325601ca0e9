// The PCH's SMBus host controller, driven through its I/O registers: single
// byte reads and writes of the registers of the board's voltage regulators
// and the memory modules' power-management chips. The two byte operations
// hold the SMBus mutex of the Windows hardware tools around their transfer
// (nested in a hold their caller may have, platform/bus_mutex.h); a mutex
// another tool keeps past the wait is a failed transfer.
#pragma once

#include <stdint.h>

constexpr uint32_t SMBUS_OK = 0;
constexpr uint32_t SMBUS_FAILED = 0x80000007;

// Controller registers, from the I/O base.
constexpr uint16_t SMBUS_HOST_STATUS = 0x00;
constexpr uint16_t SMBUS_HOST_CONTROL = 0x02;
constexpr uint16_t SMBUS_HOST_COMMAND = 0x03;
constexpr uint16_t SMBUS_TRANSMIT_ADDRESS = 0x04;
constexpr uint16_t SMBUS_HOST_DATA0 = 0x05;
constexpr uint16_t SMBUS_AUX_CONTROL = 0x0D;

// Host status.
constexpr uint8_t SMBUS_STS_COMPLETE = 0x02;
constexpr uint8_t SMBUS_STS_DEVICE_ERROR = 0x04;
constexpr uint8_t SMBUS_STS_COLLISION = 0x08;
constexpr uint8_t SMBUS_STS_FAILED = 0x10;
constexpr uint8_t SMBUS_STS_IN_USE = 0x40;
constexpr uint8_t SMBUS_STS_BYTE_DONE = 0x80;
constexpr uint8_t SMBUS_STS_ERRORS = SMBUS_STS_DEVICE_ERROR | SMBUS_STS_COLLISION | SMBUS_STS_FAILED;

// Host control.
constexpr uint8_t SMBUS_PROTOCOL_BYTE_DATA = 0x08;
constexpr uint8_t SMBUS_START = 0x40;

constexpr uint16_t SMBUS_DELAY_PORT = 0xED;

// The controller's I/O base register: bus 0, device 31, function 4, 0x20.
constexpr uint32_t SMBUS_BASE_REGISTER = (31u << 15) | (4u << 12) | 0x20;

uint16_t GetSmbusBase();
// One byte-data transfer; the address byte is the 7-bit address times two,
// plus one for a read. For a read, *data receives the byte on success.
uint32_t SmbusTransaction(uint16_t base, uint8_t addressByte, uint8_t command, uint8_t protocol,
                          uint8_t *data);
// The result with its low 8 bits replaced by the byte: the byte on success,
// 0x80000000 on failure.
uint32_t SmbusReadByte(uint8_t address, uint8_t command);
uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value);
