// The records the plug-in shares with the host framework, laid out as the
// host reads them in the 32-bit build.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint32_t ItemId;

constexpr uint32_t ItemGroup(ItemId id)
{
    return id >> 24;
}
constexpr uint32_t ItemKind(ItemId id)
{
    return (id >> 16) & 0xFF;
}
constexpr uint32_t ItemIndex(ItemId id)
{
    return id & 0xFFFF;
}

// flags
constexpr uint32_t ITEM_INTERNAL = 0x04000000; // built, never registered
constexpr uint32_t ITEM_FLAG_FIXED = 0x40000000;
constexpr uint32_t ITEM_FLAG_READING = 0x20000000;
constexpr uint32_t ITEM_FLAG_CATALOGUE = 0x08000000;

// ItemStatus.status
constexpr int32_t STATUS_NOT_ANSWERED = -1;
constexpr int32_t STATUS_FAILURE = 0;
constexpr int32_t STATUS_SUCCESS = 1;
constexpr int32_t STATUS_NOT_SUPPORTED = 2;
constexpr int32_t STATUS_DEFAULT_BIT = 0x20; // success with the default value: 33
constexpr int32_t STATUS_DATA_TOO_SMALL = 64;

// ItemStatus.operation
constexpr uint32_t OPERATION_STORE = 1;
constexpr uint32_t OPERATION_APPLY = 2;

struct ItemDescriptor {
    ItemId id;
    const char *name; // null for group headers and unnamed items
    uint32_t flags;
    int32_t defaultValue;
    uint32_t base; // top byte may be a code byte the host interprets
    int32_t step;
    int32_t count;
    const char *const *optionLabels; // count entries, indexed by value
    int32_t lowerLimit;
    int32_t upperLimit;
};

struct ItemStatus {
    int32_t status;
    uint32_t reserved4;
    uint32_t value;
    uint32_t operation;
    uint32_t reserved16;
    uint32_t reserved20;
    uint32_t dataSize;
    uint8_t *data;
};

#if defined(__i386__)
static_assert(sizeof(ItemDescriptor) == 40);
static_assert(offsetof(ItemDescriptor, id) == 0);
static_assert(offsetof(ItemDescriptor, name) == 4);
static_assert(offsetof(ItemDescriptor, flags) == 8);
static_assert(offsetof(ItemDescriptor, defaultValue) == 12);
static_assert(offsetof(ItemDescriptor, base) == 16);
static_assert(offsetof(ItemDescriptor, step) == 20);
static_assert(offsetof(ItemDescriptor, count) == 24);
static_assert(offsetof(ItemDescriptor, optionLabels) == 28);
static_assert(offsetof(ItemDescriptor, lowerLimit) == 32);
static_assert(offsetof(ItemDescriptor, upperLimit) == 36);

static_assert(sizeof(ItemStatus) == 32);
static_assert(offsetof(ItemStatus, status) == 0);
static_assert(offsetof(ItemStatus, value) == 8);
static_assert(offsetof(ItemStatus, operation) == 12);
static_assert(offsetof(ItemStatus, dataSize) == 24);
static_assert(offsetof(ItemStatus, data) == 28);
#endif
