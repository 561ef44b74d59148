// How many views of files the stand-in kernel maps (Linux): up to VIEWS_PER_HANDLE for each
// handle, and VIEWS_AT_ONCE in the whole process, since a 32-bit process has little address
// space. A handle beyond the budget reads its file directly, which costs a system call a
// read: a host that reads one file through several handles at once keeps to the budget.
#pragma once

#include <stdint.h>

namespace quorril {

const int32_t VIEWS_PER_HANDLE = 4;
const int32_t VIEWS_AT_ONCE = 32;

}  // namespace quorril
