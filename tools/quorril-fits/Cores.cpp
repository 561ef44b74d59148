#include "Cores.h"

#include <sched.h>
#include <unistd.h>

int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 1;
}

int pngThreadsFor(int filesAtOnce) {
    int jobs = filesAtOnce > 0 ? filesAtOnce : 1;
    int share = (usableCores() + jobs - 1) / jobs;
    return share < 1 ? 1 : share > 8 ? 8 : share;
}
