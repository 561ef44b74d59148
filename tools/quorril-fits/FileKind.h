// What a name is, in words, when it is no regular file: for messages about inputs and OUT.
#pragma once

#include "PlatformCalls.h"

inline const char* fileKindOf(FileType type) {
    switch (type) {
    case FileType::Fifo: return "a named pipe (FIFO)";
    case FileType::Socket: return "a socket";
    case FileType::CharacterDevice: return "a character device";
    case FileType::BlockDevice: return "a block device";
    case FileType::Folder: return "a folder";
    default: return "not a regular file";
    }
}
