// Items, the item arena, the start-up chains and the per-item entry points
// handed to the host.
#pragma once

#include <new>

#include "zl/records.h"
#include "zl/zlhub.h"

// Item objects take exactly the bytes of their fields, one directly after the
// other: the arena hands out memory at whatever offset the previous object
// ended (x86 reads unaligned fields), and the sizes it counts are the
// fields' own. Every item class carries this attribute, derived ones too, or
// the compiler would align and pad them again.
#define ITEM_PACKED __attribute__((packed))

// Whether `value` is an index of a range of `count` values, 0 to count - 1
// (none when count is 0 or below). The count is taken by value: a descriptor
// lies unaligned in its packed object, so no reference may be bound to it.
inline bool IndexInRange(int32_t count, uint32_t value)
{
    return count > 0 && value < static_cast<uint32_t>(count);
}

// The base of every item: the table of virtual operations, then the item's
// own copy of its descriptor. Objects live in the arena and are never
// destroyed, so no class has a destructor.
class ITEM_PACKED C_ITEM {
  public:
    explicit C_ITEM(const ItemDescriptor &descriptor);

    virtual void Describe(ItemDescriptor *out);
    virtual void GetItem(ItemStatus *status); // status 2
    virtual void SetItem(ItemStatus *status); // status 2

    ItemId Id() const { return m_descriptor.id; }

  protected:
    ItemDescriptor m_descriptor;
};

// Answers its descriptor's default value.
class ITEM_PACKED C_CONSTANT_ITEM : public C_ITEM {
  public:
    explicit C_CONSTANT_ITEM(const ItemDescriptor &descriptor) : C_ITEM(descriptor) {}
    void GetItem(ItemStatus *status) override;
};

// Answers a fixed value given at construction.
class ITEM_PACKED C_GENERAL_ITEM : public C_ITEM {
  public:
    C_GENERAL_ITEM(const ItemDescriptor &descriptor, int32_t fixedValue)
        : C_ITEM(descriptor), m_fixedValue(fixedValue)
    {
    }
    void GetItem(ItemStatus *status) override;

  private:
    int32_t m_fixedValue;
};

// ---------------------------------------------------------------------------
// The item arena: one static 4 MiB pool, bumped, never freed.

constexpr uint32_t ARENA_SIZE = 0x400000;

class ItemArena {
  public:
    constexpr ItemArena(uint8_t *pool, uint32_t size) : m_pool(pool), m_size(size), m_offset(0) {}

    // Null when the pool cannot hold size more bytes. A refused request
    // leaves the offset where it was, so a smaller object can still be had.
    void *Allocate(uint32_t size);

    uint32_t Used() const { return m_offset; }

  private:
    uint8_t *m_pool;
    uint32_t m_size;
    uint32_t m_offset;
};

void *AllocateFromArena(uint32_t size);
uint32_t ArenaBytesUsed();

// ---------------------------------------------------------------------------
// Start-up chains. A chain is a table of links run in order; each link builds
// one object in the arena and keeps it in its process-wide slot. A
// registering link also lets the object describe itself and, unless it is
// marked ITEM_INTERNAL, registers it with the host together with the three
// entry points bound to its slot. An internal link (no entries) builds a
// helper object other items use and never registers it.

typedef C_ITEM *(*ItemBuilder)(void *memory, const ItemDescriptor &descriptor);

struct ItemEntries {
    DescribeEntry describe;
    ItemEntry get;
    ItemEntry set;
};

struct ChainLink {
    ItemDescriptor descriptor; // the catalogue entry; only the id for internal links
    uint32_t objectSize;
    ItemBuilder build;
    C_ITEM **slot;
    ItemEntries entries; // all null for an internal link
};

struct Chain {
    const ChainLink *links;
    uint32_t count;
};

void RunChain(const Chain &chain);

// What the get and set entries do around the item's own operation: preset
// the status to "not answered", call the item, and turn a missing answer into
// a failure with a trace naming the item.
ItemStatus *EnterGetItem(C_ITEM *item, ItemStatus *status);
ItemStatus *EnterSetItem(C_ITEM *item, ItemStatus *status);

// The host's calls carry no context, so each registered item gets entry
// points of its own, bound at compile time to its slot.
template <auto &Slots, uint32_t Index> struct SlotEntries {
    static void CDECL Describe(ItemDescriptor *out) { Slots[Index]->Describe(out); }
    static ItemStatus *CDECL Get(ItemStatus *status) { return EnterGetItem(Slots[Index], status); }
    static ItemStatus *CDECL Set(ItemStatus *status) { return EnterSetItem(Slots[Index], status); }
};

template <class T, auto... Args> C_ITEM *BuildItem(void *memory, const ItemDescriptor &descriptor)
{
    return new (memory) T(descriptor, Args...);
}

// A registering link: the item of class T, built with the constructor
// arguments Args after its descriptor, kept in Slots[Index].
template <auto &Slots, uint32_t Index, class T, auto... Args>
constexpr ChainLink ItemLink(const ItemDescriptor &descriptor)
{
    static_assert(Index < sizeof(Slots) / sizeof(Slots[0]), "slot index out of range");
    return ChainLink{descriptor, sizeof(T), &BuildItem<T, Args...>, &Slots[Index],
                     ItemEntries{&SlotEntries<Slots, Index>::Describe, &SlotEntries<Slots, Index>::Get,
                                 &SlotEntries<Slots, Index>::Set}};
}

// An internal link: a helper object with only its id set.
template <auto &Slots, uint32_t Index, class T, auto... Args> constexpr ChainLink InternalLink(ItemId id)
{
    static_assert(Index < sizeof(Slots) / sizeof(Slots[0]), "slot index out of range");
    return ChainLink{ItemDescriptor{.id = id}, sizeof(T), &BuildItem<T, Args...>, &Slots[Index],
                     ItemEntries{}};
}

// The header item that opens a group's chain: unnamed, fixed, answering a
// constant.
constexpr ItemDescriptor GroupHeader(uint32_t group, int32_t value)
{
    return ItemDescriptor{.id = group << 24 | 0x0600A0, .flags = ITEM_FLAG_FIXED, .defaultValue = value};
}

template <uint32_t N> constexpr Chain MakeChain(const ChainLink (&links)[N])
{
    return Chain{links, N};
}

// The twelve start-up chains in their fixed order (null: an empty chain),
// and running them. The table is the item groups' (items/startup_chains.cpp):
// the framework runs whatever chains it is given and names none of them.
constexpr uint32_t STARTUP_CHAIN_COUNT = 12;
extern const Chain *const kStartupChains[STARTUP_CHAIN_COUNT];
void RunStartupChains();
