// fltInfo as the kernel calls it: the file opened with krnOpen, one page asked at a time.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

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

// Throws HostError saying why, when path names no file that can be read.
void requireReadableFile(const std::string& path);
