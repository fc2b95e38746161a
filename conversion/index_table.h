// Open-addressing tables of item numbers: where a hash finds an item in one or two probes, with
// four bytes a slot rather than a node per item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvelin {

// A table holds item numbers plus one (0 is an empty slot), each placed at its hash or at the
// next empty slot after it; its size is a power of two. Doubles `table` and places its items
// again, `hashOf(item)` giving an item's hash.
template <class HashOf>
void GrowIndexTable(std::vector<std::uint32_t>& table, HashOf hashOf) {
    std::vector<std::uint32_t> old(2 * table.size());
    old.swap(table);
    const std::size_t mask = table.size() - 1;
    for (const std::uint32_t slot : old) {
        if (slot == 0)
            continue;
        std::size_t i = hashOf(slot - 1) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = slot;
    }
}

}  // namespace tarvelin
