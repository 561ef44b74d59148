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

void copyUnit(Entry* e, const wchar_t* unit) {
    e->unitSeen = unit;
    e->unit = unit ? unit : L"";
}

inline void nameUnit(Entry* e, const wchar_t* unit) {
    if (e->unitSeen != unit || !unit) copyUnit(e, unit);
}

const uint32_t SHARD_BITS = 6;
const uint32_t SHARDS = 1u << SHARD_BITS;

typedef std::unordered_map<const void*, Entry> Blocks;

// A cache line each: threads that use blocks of different shards share no line.
struct alignas(64) Shard {
    PlatformLock lock;
    Blocks blocks;
};

// Inline: every service of memory finds its shard here.
__attribute__((always_inline)) inline Shard* shards() {
    static Shard* s = new Shard[SHARDS];  // never destroyed: services may run at exit
    return s;
}

// Every bit of the address counts: threads allocate from arenas of their own, at the same
// offsets in each when they do the same work, so the low bits alone would put the blocks of
// all of them in one shard. (Multiplied by 2^32 over the golden ratio; the top bits taken.)
inline Shard& shardOf(const void* block) {
    uint32_t a = (uint32_t)((uintptr_t)block >> 4) * 2654435761u;
    return shards()[a >> (32 - SHARD_BITS)];
}

void addEntry(Shard& shard, const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    LockHeld held(shard.lock);
    Entry& e = shard.blocks[block];
    e.size = size;
    e.line = line;
    e.unitSeen = nullptr;
    nameUnit(&e, unit);
}

// The entry of a block that realloc has moved, taken out of its shard while that is locked
// (the old address may be given out again once the shard is unlocked, and by then its entry
// is gone from it), then unlocked and put in the shard of the new address. Out of line: most
// blocks grow in place.
__attribute__((noinline)) void moveEntry(Shard& from, Blocks::iterator found, void* moved,
                                         int32_t newSize, int32_t line, const wchar_t* unit) {
    auto node = from.blocks.extract(found);
    from.lock.release();
    Shard& to = shardOf(moved);
    LockHeld held(to.lock);
    node.key() = moved;
    node.mapped().size = newSize;
    node.mapped().line = line;
    nameUnit(&node.mapped(), unit);
    to.blocks.insert(std::move(node));
}

}  // namespace

void ledgerAddBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit) {
    addEntry(shardOf(block), block, size, line, unit);
}

void* ledgerResizeBlock(void* block, int32_t newSize, bool refuse, int32_t line,
                        const wchar_t* unit) {
    Shard& from = shardOf(block);
    from.lock.acquire();
    auto found = from.blocks.find(block);
    if (found == from.blocks.end() || refuse || newSize < 0) {
        from.lock.release();
        return nullptr;
    }
    void* moved = realloc(block, newSize > 0 ? (size_t)newSize : 1);
    if (moved && moved != block) {
        moveEntry(from, found, moved, newSize, line, unit);  // unlocks from
        return moved;
    }
    if (moved) {
        found->second.size = newSize;
        found->second.line = line;
        nameUnit(&found->second, unit);
    }
    from.lock.release();
    return moved;
}

bool ledgerHasBlock(const void* block) {
    Shard& shard = shardOf(block);
    LockHeld held(shard.lock);
    return shard.blocks.count(block) == 1;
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
