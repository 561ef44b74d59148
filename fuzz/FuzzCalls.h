// The filter's operations as the fuzz targets call them: records filled with a sentinel
// byte first, so that what the filter wrote can be told from what it left alone.
#pragma once

#include <stdint.h>

#include <string>

#include "KrnRecords.h"
#include "ReaderOracle.h"

namespace fuzzhost {

using oracle::SENTINEL;

struct InfoCall {
    int32_t result;
    FileInfoRecord info;
    LoadOptions options;
};
// fltInfo of page on a handle opened for the call; the kernel's ledgers are required clean
// before the handle is closed again.
InfoCall callInfo(const std::string& path, int32_t page);

struct LoadCall {
    int32_t result;
    BitmapRecord bitmap;
    LoadOptions options;
};
// fltLoad of page into an 8-bit bitmap of the given height; callback gets userData and the
// callback value 0x5EED. The kernel's ledgers are required clean afterwards.
LoadCall callLoad(const std::string& path, int32_t page, int32_t height, RowCallback callback,
                  void* userData);

}  // namespace fuzzhost
