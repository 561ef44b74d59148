// What the services tell the probe: calls made, blocks and handles live.
#pragma once

#include <stdint.h>

#include "quorril/Probe.h"

namespace quorril {

// Counts a call of the service while armed; true when the fault plan makes it fail.
bool probeEnter(ProbeService service);
// Logs a call while armed.
void probeLeave(const char* name, int64_t a, int64_t b, int64_t c, int64_t result,
                bool faulted);

void ledgerAddBlock(const void* block, int32_t size, int32_t line, const wchar_t* unit);
// Removes a live block from the ledger into out; false when it is not live.
bool ledgerTakeBlock(const void* block, ProbeBlock* out);
void ledgerPutBlock(const ProbeBlock& block);
// False when the block is not live.
bool ledgerRemoveBlock(const void* block);
void ledgerAddHandle(int32_t handle);
bool ledgerRemoveHandle(int32_t handle);
void probeAnomaly(const std::string& what);

}  // namespace quorril
