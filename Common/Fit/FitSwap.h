// The in-place byte exchange of 16-bit samples, on the row hot path of loads and saves.
#pragma once

#include <stdint.h>

// Exchanges the two bytes of each 16-bit sample in the first count bytes. Written over whole
// 16-bit words so that the compiler turns it into vector shifts (SSE2); unrolled four times,
// so that the loop's own counting does not cost as much as the shifts.
inline void fitSwap16(uint8_t* bytes, int32_t count) {
    int32_t samples = count / 2;
#pragma GCC unroll 4
    for (int32_t k = 0; k < samples; ++k) {
        uint16_t v;
        __builtin_memcpy(&v, bytes + 2 * k, 2);
        v = (uint16_t)((v << 8) | (v >> 8));
        __builtin_memcpy(bytes + 2 * k, &v, 2);
    }
}
