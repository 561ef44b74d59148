/*
 * Shares the allowed processors among files, rounding up: 8 processors and 3 files give 3 threads.
 */
#include "Cores.h"

#include "PlatformCalls.h"

int usableCores() {
    int allowed = processorsAllowed();
    return allowed > 0 ? allowed : 1;
}

int pngThreadsFor(int filesAtOnce) {
    int jobs = filesAtOnce > 0 ? filesAtOnce : 1;
    int share = (usableCores() + jobs - 1) / jobs;
    return share < 1 ? 1 : share > 8 ? 8 : share;
}
