// fltInfo as the kernel calls it: the file opened with krnOpen, one page asked at a time.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "input/InputFile.h"

struct PageInfo {
    int32_t page;
    int32_t pageCount;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t imageSize;
};

// Every page of the file, in order. Throws HostError when the file cannot be opened or the
// filter refuses it.
std::vector<PageInfo> describeFile(const std::string& path);

// One page. Throws HostError as describeFile does, and when the file has no such page.
PageInfo describePage(const std::string& path, int32_t page);
PageInfo describePage(const InputFile& input, int32_t page);

// Throws HostError saying why, when path names no regular file that can be read.
void requireReadableFile(const std::string& path);

// For a file of 2 GiB or more, whose pages after the first the kernel's 32-bit positions
// cannot reach: a sentence that says so. Empty for any other file.
std::string unlistedPagesNote(const std::string& path);

// Throws the HostError of a file that the filter refused with this code (fltInfo, fltLoad).
[[noreturn]] void refuseRead(const InputFile& input, int32_t code);
