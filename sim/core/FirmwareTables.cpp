/*
 * Finds tables by provider and id, and copies one out whole or not at all.
 */
#include "sim/core/FirmwareTables.h"

#include <algorithm>

namespace sim {

// The pointer leads into the map's own storage, so adding a table under the same key changes what
// it shows.
const std::vector<uint8_t> *FirmwareTables::find(uint32_t provider, uint32_t id) const
{
    auto it = tables_.find({provider, id});
    return it == tables_.end() ? nullptr : &it->second;
}

uint32_t FirmwareTables::copy(uint32_t provider, uint32_t id, void *buffer, uint32_t size) const
{
    const std::vector<uint8_t> *table = find(provider, id);
    if (table == nullptr)
        return 0;
    uint32_t length = uint32_t(table->size());
    if (buffer != nullptr && size >= length)
        std::copy(table->begin(), table->end(), static_cast<uint8_t *>(buffer));
    return length;
}

} // namespace sim
