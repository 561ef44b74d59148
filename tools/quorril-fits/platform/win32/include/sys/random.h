// getrandom for the Windows host: the system's random numbers (RtlGenRandom, as
// SystemFunction036 of advapi32), for the random names of scratch files.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
ssize_t getrandom(void* into, size_t count, unsigned int flags);
#ifdef __cplusplus
}
#endif
