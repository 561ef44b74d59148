// The stand-in kernel's probe: what hosts and tests can see of the services' work.
//
// The ledgers of live memory blocks and open handles are always kept, and like every
// service they are safe for calls from any thread. The call log, the call counts and the
// fault plan work only between probeArm() and probeDisarm(), and are for one thread: arm
// the probe, make the calls to be logged or faulted and disarm it while no other thread
// calls the kernel (calls of other threads meanwhile would be counted, logged and faulted
// in no defined order, and race with the log).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "KrnPlatform.h"

#if defined(QUORRIL_BUILDING_KERNEL)
#define QUORRIL_API KRN_EXPORT
#else
#define QUORRIL_API KRN_IMPORT
#endif

namespace quorril {

// A service, named by its import number (kernel/quorril.def; platform_tests holds the two
// together); ProbeAnyService matches every service.
enum ProbeService : int32_t {
    ProbeAnyService = 0,
    ProbeOpen = 184,
    ProbeClose = 183,
    ProbeSeek = 187,
    ProbeRead = 185,
    ProbeWrite = 188,
    ProbeAlloc = 135,
    ProbeRealloc = 138,
    ProbeFree = 137,
    ProbeCompare = 142,
    ProbeCopy = 144,
    ProbeFill = 146,
    ProbePrepareBitmap = 39,
};

// One entry of the call log: a service call, or an event that a host noted.
struct ProbeCall {
    std::string name;       // "krnRead", or the host's event name
    int64_t args[3];        // the integer arguments (handle, count, origin, ...), else 0
    int64_t result;         // the service's result (pointers as integers)
    bool faulted;           // the fault plan made this call fail: its result is a failure
    std::wstring unit;      // the source unit a memory service was given, else empty
};

struct ProbeBlock {
    const void* block;
    int32_t size;
    int32_t line;
    std::wstring unit;
};

// Clears the call log, the call counters, the fault plan and the anomalies, and starts
// logging and counting.
QUORRIL_API void probeArm();
QUORRIL_API void probeDisarm();

// How a planned krnRead fails.
enum ProbeReadFault : int32_t {
    // Half of what was asked is read, and the position moves past it.
    ProbeReadShort = 0,
    // Half of what was asked is given (none of a 1-byte read) and the position stays where it
    // was: a read that consumed nothing, which a caller that retries it meets again.
    ProbeReadInPlace = 1,
};

// The n-th call (from 1, counted since probeArm) of the service, or of any service, and the
// times - 1 such calls after it fail as that service fails: krnAlloc/krnRealloc give null,
// krnRead a short count as read says, krnWrite a short count, krnOpen -1, krnSeek -1 (the
// position stays where it was), krnCompare "unequal", krnClose -1 (the handle is still
// released). krnFree, krnCopy, krnFill and krnPrepareBitmap have no failure and run as usual.
// A new plan replaces the last one.
QUORRIL_API void probeFailCall(ProbeService service, int32_t n, int32_t times = 1,
                               ProbeReadFault read = ProbeReadShort);
// True once a planned call failed. A planned call of a service without a failure, or one
// that fails as asked anyway (a read of 0 bytes, a compare of bytes that differ), counts
// nothing.
QUORRIL_API bool probeFaultFired();
// Kernel calls made since probeArm.
QUORRIL_API int32_t probeCallCount();

// Adds a host event (a callback, say) to the call log, so that orders can be checked.
QUORRIL_API void probeNote(const char* name, int64_t a = 0, int64_t b = 0, int64_t c = 0);
QUORRIL_API std::vector<ProbeCall> probeCalls();

QUORRIL_API std::vector<ProbeBlock> probeLiveBlocks();
QUORRIL_API std::vector<int32_t> probeOpenHandles();
// Frees of unknown blocks, closes of unknown handles, and the like, since probeArm.
QUORRIL_API std::vector<std::string> probeAnomalies();

}  // namespace quorril
