// Physical memory as the plug-in reaches it through the driver: each access maps the 4 KiB page
// that holds the address, makes one access of its width and unmaps the page again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "zl/zlio.h"

namespace simtest {

constexpr uint32_t kPage = 0x1000;

template <class T> T readPhys(uint32_t address)
{
    HANDLE handle = nullptr;
    auto *page = static_cast<uint8_t *>(MapPhysToLin(address & ~(kPage - 1), kPage, &handle));
    if (page == nullptr) {
        ADD_FAILURE() << "the page of 0x" << std::hex << address << " cannot be mapped";
        return T(0);
    }
    T value;
    std::memcpy(&value, page + (address & (kPage - 1)), sizeof value);
    EXPECT_EQ(UnmapPhysicalMemory(handle, page), 1u);
    return value;
}

template <class T> void writePhys(uint32_t address, T value)
{
    HANDLE handle = nullptr;
    auto *page = static_cast<uint8_t *>(MapPhysToLin(address & ~(kPage - 1), kPage, &handle));
    if (page == nullptr) {
        ADD_FAILURE() << "the page of 0x" << std::hex << address << " cannot be mapped";
        return;
    }
    std::memcpy(page + (address & (kPage - 1)), &value, sizeof value);
    EXPECT_EQ(UnmapPhysicalMemory(handle, page), 1u);
}

} // namespace simtest
