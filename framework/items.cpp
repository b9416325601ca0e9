/*
 * Builds the item objects at start-up and carries the host's later calls to them. RunStartupChains
 * walks the chain table; for each link RunLink takes arena memory, constructs the object there,
 * stores it in its slot and registers the entry points if the item is to be visible. A later get
 * or set arrives through an entry bound to that slot, passes EnterGetItem or EnterSetItem and ends
 * in the item's virtual operation. The chains must therefore run before a slot is used, and a
 * second run would take fresh arena room for every object.
 */
#include "framework/items.h"

#include "framework/trace.h"
#include "zl/kernel32.h"

C_ITEM::C_ITEM(const ItemDescriptor &descriptor)
{
    CopyBytes(&m_descriptor, &descriptor, sizeof(ItemDescriptor));
}

void C_ITEM::Describe(ItemDescriptor *out)
{
    CopyBytes(out, &m_descriptor, sizeof(ItemDescriptor));
}

void C_ITEM::GetItem(ItemStatus *status)
{
    status->status = STATUS_NOT_SUPPORTED;
}

void C_ITEM::SetItem(ItemStatus *status)
{
    status->status = STATUS_NOT_SUPPORTED;
}

void C_CONSTANT_ITEM::GetItem(ItemStatus *status)
{
    status->value = static_cast<uint32_t>(m_descriptor.defaultValue);
    status->status = STATUS_SUCCESS;
}

void C_GENERAL_ITEM::GetItem(ItemStatus *status)
{
    status->value = static_cast<uint32_t>(m_fixedValue);
    status->status = STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------

void *ItemArena::Allocate(uint32_t size)
{
    // Compared as remaining room, so that a huge request cannot wrap the
    // 32-bit offset back into the pool.
    if (size > m_size - m_offset)
        return nullptr;
    uint8_t *memory = m_pool + m_offset;
    m_offset += size;
    return memory;
}

namespace {

uint8_t g_arenaPool[ARENA_SIZE];
// constinit fixes the initial state at compile time, so no start-up constructor can reset the
// offset after objects have been placed.
constinit ItemArena g_arena(g_arenaPool, ARENA_SIZE);

void Trace(const char *format, uint32_t value)
{
    OutputDebugStringA(format_trace(format, value));
}

void RunLink(const ChainLink &link)
{
    // Only describe is tested, so a link's three entries must be all set or all null.
    bool registering = link.entries.describe != nullptr;
    ItemDescriptor local;
    CopyBytes(&local, &link.descriptor, sizeof(ItemDescriptor));

    if (registering)
        Trace("to initialize item %08X\n", local.id);

    void *memory = AllocateFromArena(link.objectSize);
    if (memory == nullptr) {
        // The slot stays null: nothing is registered, and items that use this
        // object check its slot before they call it.
        Trace("item arena full: item %08X not built\n", local.id);
        return;
    }

    // The slot is filled before Register hands over the entry points, because those call through
    // it.
    C_ITEM *item = link.build(memory, local);
    *link.slot = item;
    if (!registering)
        return;

    // The constructor may have changed its descriptor (ITEM_INTERNAL when the
    // hardware is absent), so registration follows the described flags.
    item->Describe(&local);
    if (local.flags & ITEM_INTERNAL) {
        Trace("register internal item %08X\n", local.id);
        return;
    }
    Trace("register item %08X\n", local.id);
    Register(link.entries.describe, link.entries.get, link.entries.set);
}

ItemStatus *CheckAnswered(C_ITEM *item, ItemStatus *status, const char *format)
{
    // Only -1 counts as missing; an item that sets 0, 2 or 33 keeps its answer.
    if (status->status == STATUS_NOT_ANSWERED) {
        ItemDescriptor scratch;
        item->Describe(&scratch);
        status->status = STATUS_FAILURE;
        Trace(format, scratch.id);
    }
    return status;
}

} // namespace

void *AllocateFromArena(uint32_t size)
{
    return g_arena.Allocate(size);
}

uint32_t ArenaBytesUsed()
{
    return g_arena.Used();
}

void RunChain(const Chain &chain)
{
    for (uint32_t i = 0; i < chain.count; i++)
        RunLink(chain.links[i]);
}

void RunStartupChains()
{
    for (const Chain *chain : kStartupChains) {
        if (chain != nullptr)
            RunChain(*chain);
    }
}

ItemStatus *EnterGetItem(C_ITEM *item, ItemStatus *status)
{
    // The record is the caller's and may still hold an earlier status, which would otherwise pass
    // for this item's answer.
    status->status = STATUS_NOT_ANSWERED;
    item->GetItem(status);
    return CheckAnswered(item, status, "item %08X gave no answer to get\n");
}

ItemStatus *EnterSetItem(C_ITEM *item, ItemStatus *status)
{
    status->status = STATUS_NOT_ANSWERED;
    item->SetItem(status);
    return CheckAnswered(item, status, "item %08X gave no answer to set\n");
}
