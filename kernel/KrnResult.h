// Result codes, format code and flag bits that cross the boundary between kernel and filter.
#pragma once

#include <stdint.h>

enum : int32_t {
    FLT_SUCCESS = 1,
    FLT_ERR_NO_MEMORY = -1,
    FLT_ERR_FILE_WRITE = -5,
    FLT_ERR_FILE_READ = -7,
    FLT_ERR_NO_FILE_NAME = -8,
    FLT_ERR_FILE_FORMAT = -9,
    FLT_ERR_FILE_OPEN = -10,
    FLT_ERR_DIMENSIONS = -11,
    FLT_ERR_FILE_CREATE = -14,
    FLT_ERR_BITS_PER_PIXEL = -27,
    FLT_ERR_NOT_SUPPORTED = -144,
};

// The kernel's code for the FITS format in the file-information record.
enum : int32_t { FLT_FORMAT_FITS = 295 };

// Row order: row 0 is the first row stored in the file.
enum : int32_t { FLT_ROW_ORDER_FILE = 4 };

// Sample order codes, from the bits per pixel of a page.
enum : int32_t { FLT_SAMPLES_8 = 0, FLT_SAMPLES_32 = 1, FLT_SAMPLES_OTHER = 2 };

// Row flags handed to a row callback.
enum : int32_t {
    FLT_ROW_ALWAYS = 1 | 2,
    FLT_ROW_FIRST = 4,
    FLT_ROW_LAST = 8,
};

// Conversion flag bits that a save adds before SaveBegin.
enum : int32_t { FLT_SAVE_FLAG_16 = 0x4000, FLT_SAVE_FLAG_WIDE = 0x1000 };

// krnOpen access and permission bits.
enum : int32_t {
    KRN_ACCESS_READ = 0,
    KRN_ACCESS_READ_WRITE = 2,
    KRN_ACCESS_CREATE = 256,
    KRN_ACCESS_TRUNCATE = 512,
    KRN_PERMIT_READ = 256,
    KRN_PERMIT_WRITE = 128,
};

// krnSeek origins.
enum : int32_t { KRN_SEEK_START = 0, KRN_SEEK_CURRENT = 1, KRN_SEEK_END = 2 };
