// The filter's result codes in words, for the user.
#pragma once

#include <stdint.h>

#include <string>

enum class Operation { Read, Save };

// Why an operation that gave this code failed, as the end of a sentence ("not a FITS
// file (...)"). Reading covers fltInfo and fltLoad, saving fltSave.
std::string describeResult(int32_t code, Operation operation);

// The whole sentence for a file that the filter refused to read with this code: what the
// file is and what to do instead. The host reads the file's first block for it.
std::string describeReadRefusal(const std::string& path, int32_t code);
