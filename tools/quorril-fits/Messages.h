// The filter's result codes in words, for the user.
#pragma once

#include <stdint.h>

#include <string>

enum class Operation { Read, Save };

// Why an operation that gave this code failed, as the end of a sentence ("not a FITS
// file (...)"). Reading covers fltInfo and fltLoad, saving fltSave.
std::string describeResult(int32_t code, Operation operation);
