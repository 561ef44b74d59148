// The type of a file as a POSIX mode gives it, for the Linux sources that look at files
// themselves (PlatformCallsPosix.cpp, output/OutputTargetPosix.cpp, output/OutputFilePosix.cpp).
#pragma once

#include <sys/stat.h>

#include "PlatformCalls.h"

inline FileType fileTypeOfMode(mode_t mode) {
    if (S_ISREG(mode)) return FileType::Regular;
    if (S_ISDIR(mode)) return FileType::Folder;
    if (S_ISLNK(mode)) return FileType::Link;
    if (S_ISFIFO(mode)) return FileType::Fifo;
    if (S_ISSOCK(mode)) return FileType::Socket;
    if (S_ISCHR(mode)) return FileType::CharacterDevice;
    if (S_ISBLK(mode)) return FileType::BlockDevice;
    return FileType::Other;
}
