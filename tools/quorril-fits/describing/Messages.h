// The filter's result codes in words, for the user.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class Operation { Read, Save };

// Why an operation that gave this code failed, as the end of a sentence ("not a FITS
// file (...)"). Reading covers fltInfo and fltLoad, saving fltSave.
std::string describeResult(int32_t code, Operation operation);

// A file that the filter refused to read: what the file is, in a sentence, and the
// commands that get at what it holds (each a line to paste, maybe with a # comment).
struct Refusal {
    std::string sentence;
    std::vector<std::string> commands;
};

// Why the filter refused path with this code; the host reads the file's first block for it.
Refusal describeReadRefusal(const std::string& path, int32_t code);
