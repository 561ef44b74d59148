#include "Ledger.h"

#include <stdlib.h>

#include <algorithm>
#include <unordered_map>

#include "PlatformLock.h"
#include "quorril/Probe.h"

namespace quorril {
namespace {

struct Entry {
    int32_t size;
    int32_t line;
    // The unit as the last call named it. Units are literals of their modules, so the text
    // is copied only when the pointer changes: a block grown thousands of times by the same
    // line, like the filter's extension list, costs no string work.
    const wchar_t* unitSeen;
    std::wstring unit;
};

void nameUnit(Entry* e, const wchar_t* unit) {
    if (e->unitSeen == unit && unit) return;
    e->unitSeen = unit;
    e->unit = unit ? unit : L"";
}

const uint32_t SHARDS = 16;

struct Shard {
    PlatformLock lock;
    std::unordered_map<const void*, Entry> blocks;
};

Shard* shards() {
    static Shard* s = new Shard[SHARDS];  // never destroyed: services may run at exit
    return s;
}

Shard& shardOf(const void* block) {
    uintptr_t a = (uintptr_t)block;
    return shards()[((a >> 4) ^ (a >> 12)) % SHARDS];
}

void addEntry(Shard& shard, const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    LockHeld held(shard.lock);
    Entry& e = shard.blocks[block];
    e.size = size;
    e.line = line;
    e.unitSeen = nullptr;
    nameUnit(&e, unit);
}

}  // namespace

void ledgerAddBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    addEntry(shardOf(block), block, size, line, unit);
}

LedgerResize ledgerResizeBlock(void* block, int32_t newSize, bool refuse, int32_t line,
                               const wchar_t* unit) {
    Shard& from = shardOf(block);
    from.lock.acquire();
    auto found = from.blocks.find(block);
    if (found == from.blocks.end() || refuse || newSize < 0) {
        bool known = found != from.blocks.end();
        from.lock.release();
        return LedgerResize{known, nullptr};
    }
    void* moved = realloc(block, newSize > 0 ? (size_t)newSize : 1);
    if (!moved || moved == block) {
        if (moved) {
            found->second.size = newSize;
            found->second.line = line;
            nameUnit(&found->second, unit);
        }
        from.lock.release();
        return LedgerResize{true, moved};
    }
    // Moved: the old address may be given out again once the old shard is unlocked, and
    // by then its entry is gone from it.
    auto node = from.blocks.extract(found);
    from.lock.release();
    Shard& to = shardOf(moved);
    LockHeld held(to.lock);
    node.key() = moved;
    node.mapped().size = newSize;
    node.mapped().line = line;
    nameUnit(&node.mapped(), unit);
    to.blocks.insert(std::move(node));
    return LedgerResize{true, moved};
}

bool ledgerRemoveBlock(const void* block) {
    Shard& shard = shardOf(block);
    LockHeld held(shard.lock);
    return shard.blocks.erase(block) == 1;
}

std::vector<ProbeBlock> probeLiveBlocks() {
    std::vector<ProbeBlock> out;
    for (uint32_t k = 0; k < SHARDS; ++k) {
        Shard& shard = shards()[k];
        LockHeld held(shard.lock);
        for (const auto& b : shard.blocks) {
            out.push_back(ProbeBlock{b.first, b.second.size, b.second.line, b.second.unit});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ProbeBlock& a, const ProbeBlock& b) { return a.block < b.block; });
    return out;
}

}  // namespace quorril
