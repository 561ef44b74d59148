// What the services tell the probe: calls made, blocks and handles live.
#pragma once

#include <stdint.h>

#include "quorril/Probe.h"

namespace quorril {

// True between probeArm and probeDisarm. Tested inline, so that a service of a kernel whose
// probe is not armed pays one comparison for it.
extern bool probeArmedNow;
bool probeEnterArmed(ProbeService service);
// How a planned krnRead fails, for the read that probeEnter said must fail.
ProbeReadFault probeReadFault();
void probeLeaveArmed(const char* name, int64_t a, int64_t b, int64_t c, int64_t result,
                     bool faulted, const wchar_t* unit);

// Marks a service's general path, kept out of line so that its usual path (before the
// probe's test) needs no stack frame of the general path's size.
#define NOINLINE __attribute__((noinline))

// Counts a call of the service while armed; true when the fault plan makes it fail.
inline bool probeEnter(ProbeService service) {
    return probeArmedNow && probeEnterArmed(service);
}
// Logs a call while armed; faulted says that the fault plan changed its result into a
// failure. The memory services name the source unit they were given.
inline void probeLeave(const char* name, int64_t a, int64_t b, int64_t c, int64_t result,
                       bool faulted, const wchar_t* unit = nullptr) {
    if (probeArmedNow) probeLeaveArmed(name, a, b, c, result, faulted, unit);
}

// Out of line, and given the text alone: a service that may report one builds no string.
void probeAnomaly(const char* what);

}  // namespace quorril
