// The ledger of live memory blocks: kept by the memory services whether or not the probe is
// armed, and safe for calls from any thread (the blocks are spread over locked shards, so
// threads that allocate side by side seldom meet on one lock).
#pragma once

#include <stdint.h>

namespace quorril {

void ledgerAddBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit);

// krnRealloc of a live block: resized with realloc while its shard is locked, so that no
// other thread can be given its address before the entry has moved with it. The entry is
// updated where it stands when the block stays in place. refuse: the fault plan's null.
// The block resized; or null, the block and its entry then unchanged (or the block is not
// live: ledgerHasBlock tells which, on that rare path alone).
void* ledgerResizeBlock(void* block, int32_t newSize, bool refuse, int32_t line,
                        const wchar_t* unit);
// True when the block is live.
bool ledgerHasBlock(const void* block);
// False when the block is not live.
bool ledgerRemoveBlock(const void* block);

}  // namespace quorril
