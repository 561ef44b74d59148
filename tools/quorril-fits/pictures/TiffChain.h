// The chain of a TIFF's directories, one a page, walked as libtiff walks it on Linux so that
// every host counts the same pages: a directory met again ends the chain, and so does a next
// directory whose entry count or next-directory offset lies beyond the end of the file.
#pragma once

#include <stdint.h>

#include "input/InputFile.h"

struct TiffChain {
    bool bigEndian = false;
    int64_t pages = 0;
    uint32_t pageAt = 0;  // the directory of the page asked; the first when there is no such page
    uint64_t nextAt = 0;  // where that directory's next-directory offset lies
};

// Page from 1, 0 when none was asked (the first). Refuses a file that is not a TIFF, one whose
// first directory cannot be read, and a chain of more than 65535 pages. Reads two small
// fields a page, each checked against the file's size first.
TiffChain walkTiffChain(const InputFile& input, int32_t page);
