// How many processors the host's work may spread over.
#pragma once

// The processors this program may run on (its CPU affinity, which taskset and containers
// narrow), at least 1.
int usableCores();

// The threads that compress one PNG, when `filesAtOnce` files share the processors:
// an equal share of them, rounded up (each file's own thread, which reads the rows,
// is mostly waiting), from 1 to 8 (beyond 8, the pieces wait on the rows).
int pngThreadsFor(int filesAtOnce);
