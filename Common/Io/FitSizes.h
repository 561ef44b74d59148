// Sizes of a header unit, computed without overflow.
#pragma once

#include <stdint.h>

// The data size ((bits / 8) x height) x width of a unit whose data begin at dataOffset, or -1
// when the unit cannot be carried by the kernel's 32-bit interface: a negative width or
// height, or one of bits x width, the data size, the image size with rows counted in 32-bit
// words, and the end of the data falling outside 0 to 2^31 - 1.
int32_t fitUnitDataSize(int32_t bits, int32_t width, int32_t height, int32_t dataOffset);
