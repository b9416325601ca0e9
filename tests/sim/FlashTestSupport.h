// Fixtures shared by the flash tests: the default board's profile, 16 MiB image files, and a flash client
// that makes requests through the ZLIO front end the way the BIOS update library does: the request block and
// the data buffer from the KFLH descriptor, mapped with MapPhysToLin, and the SMI raised with
// SetPortValReg(0xB2, code, 1, registers) with the block's address in register value 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "sim/core/Endian.h"
#include "sim/core/Json.h"
#include "sim/devices/FlashChip.h"
#include "sim/firmware/FlashDescriptors.h"
#include "sim/firmware/FlashSmi.h"
#include "sim/standins/BoardInstance.h"
#include "tests/support/ScratchFolder.h"
#include "zl/zlio.h"

namespace flashtest {

using Bytes = std::vector<uint8_t>;

// The chip's erase block, the unit the tests size their ranges in.
inline constexpr uint32_t kBlock = sim::FlashChip::kBlockSize;
using Status = sim::FlashSmi::Status;
using simtest::defaultProfile;

inline sim::FlashChip &chip()
{
    return sim::board().component<sim::FlashChip>(sim::FlashChip::kComponentName);
}

inline sim::FlashSmi &service()
{
    return sim::board().component<sim::FlashSmi>(sim::FlashSmi::kComponentName);
}

// A 16 MiB image whose every byte depends on its offset, with no byte 0xFF, so that an erased or
// misplaced block shows.
inline Bytes patternImage(uint8_t seed)
{
    Bytes image(sim::FlashChip::kSize);
    for (std::size_t i = 0; i < image.size(); i++)
        image[i] = uint8_t((i * 7 + (i >> 12) + seed) % 0xFF);
    return image;
}

inline Bytes readFile(const std::filesystem::path &path)
{
    // In one piece: byte by byte, a 16 MiB image takes seconds in the unoptimised tests.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

inline void writeFile(const std::filesystem::path &path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeProfile(const std::filesystem::path &path, const sim::Json &profile)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << profile.dump(4);
}

// The library's side of the flash requests, over the buffers a profile's KFLH descriptor names (or
// any other pair of RAM addresses).
class FlashClient {
  public:
    explicit FlashClient(uint32_t block = sim::FlashDescriptors::kFlashRequestBlock,
                         uint32_t data = sim::FlashDescriptors::kFlashDataBuffer)
        : blockAddress_(block), dataAddress_(data)
    {
        block_ = static_cast<uint8_t *>(MapPhysToLin(block, sim::FlashSmi::kBlockSize, &blockHandle_));
        data_ = static_cast<uint8_t *>(MapPhysToLin(data, sim::FlashSmi::kLargestWrite, &dataHandle_));
        EXPECT_NE(block_, nullptr);
        EXPECT_NE(data_, nullptr);
    }
    ~FlashClient()
    {
        if (block_ != nullptr)
            UnmapPhysicalMemory(blockHandle_, block_);
        if (data_ != nullptr)
            UnmapPhysicalMemory(dataHandle_, data_);
    }
    FlashClient(const FlashClient &) = delete;
    FlashClient &operator=(const FlashClient &) = delete;

    bool ready() const { return block_ != nullptr && data_ != nullptr; }

    // Fills the block as the library does, raises the SMI and returns the status byte. The status
    // byte is preset to 0x5A, so that a handler that did not answer shows.
    uint8_t request(uint8_t code, uint32_t offset = 0, uint32_t length = 0, uint32_t flags = 0)
    {
        return requestWithBuffer(code, dataAddress_, offset, length, flags);
    }

    uint8_t requestWithBuffer(uint8_t code, uint32_t buffer, uint32_t offset, uint32_t length,
                              uint32_t flags = 0)
    {
        put(0, buffer);
        put(4, flags);
        put(8, offset);
        put(12, length);
        block_[16] = 0x5A;
        ZlioRegs regs = {{0, blockAddress_, 0, 0, 0, 0, 0}};
        SetPortValReg(0xB2, code, 1, regs);
        return block_[16];
    }

    uint8_t begin() { return request(sim::FlashSmi::kBegin); }
    uint8_t end() { return request(sim::FlashSmi::kEnd); }
    uint8_t erase(uint32_t offset, uint32_t length = sim::FlashChip::kBlockSize)
    {
        return request(sim::FlashSmi::kErase, offset, length);
    }
    uint8_t write(uint32_t offset, std::span<const uint8_t> bytes, uint32_t flags = 0)
    {
        std::memcpy(data_, bytes.data(), bytes.size());
        return request(sim::FlashSmi::kWrite, offset, uint32_t(bytes.size()), flags);
    }
    uint8_t clearNv()
    {
        std::memcpy(data_, "ClearNV", 8);
        return request(sim::FlashSmi::kClearNv);
    }

    uint8_t *data() { return data_; }

  private:
    void put(std::size_t at, uint32_t value) { sim::writeLe32(block_ + at, value); }

    uint32_t blockAddress_;
    uint32_t dataAddress_;
    HANDLE blockHandle_ = nullptr;
    HANDLE dataHandle_ = nullptr;
    uint8_t *block_ = nullptr;
    uint8_t *data_ = nullptr;
};

// What the library sees of the installed flash: a mapping of the whole window.
inline Bytes readWindow(uint32_t offset, uint32_t length)
{
    HANDLE handle = nullptr;
    auto *window =
        static_cast<uint8_t *>(MapPhysToLin(sim::FlashChip::kWindowBase, sim::FlashChip::kSize, &handle));
    if (window == nullptr) {
        ADD_FAILURE() << "the flash window cannot be mapped";
        return {};
    }
    Bytes out(window + offset, window + offset + length);
    EXPECT_EQ(UnmapPhysicalMemory(handle, window), 1u);
    return out;
}

inline void cmosWrite(uint8_t index, uint8_t value)
{
    SetPortVal(0x70, index, 1);
    SetPortVal(0x71, value, 1);
}

inline uint8_t cmosRead(uint8_t index)
{
    uint32_t value = 0xDEAD;
    SetPortVal(0x70, index, 1);
    GetPortVal(0x71, &value, 1);
    return uint8_t(value);
}

} // namespace flashtest
