// The name through which this process reaches a file it holds open: the filter (through the
// kernel's krnOpen), CFITSIO and the host's own later opens then all see that same file,
// whatever its path names by then.
#pragma once

#include <string>

inline std::string procFdName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
