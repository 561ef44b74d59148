#include "RowSource.h"

// Bytes from a fixed linear congruential sequence: rows differ, runs are repeatable.
RowSource makeRowSource(int32_t width, int32_t height, int32_t bits) {
    RowSource s{width, height, bits, bits / 8 * width, {}};
    s.ring.resize((size_t)s.rowBytes * ROW_SOURCE_RING);
    uint32_t v = 12345;
    for (uint8_t& b : s.ring) {
        v = v * 1103515245u + 12345u;
        b = (uint8_t)(v >> 24);
    }
    return s;
}
