// The filter's result codes in words, for the user.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "HostError.h"
#include "describing/Units.h"

enum class Operation { Read, Save };

// Why an operation that gave this code failed, as the end of a sentence ("not a FITS
// file (...)"). Reading covers fltInfo and fltLoad, saving fltSave.
std::string describeResult(int32_t code, Operation operation);

// A file that the filter refused to read: why, in words that agree with the code; what
// the file holds, unit by unit, as CFITSIO reads it; and the commands that copy each image
// out as a file the filter reads (none when there is no image to get at).
struct Refusal {
    std::string sentence;
    bool unitsListed = false;  // false: the file is no FITS file that CFITSIO reads
    std::vector<Unit> units;
    std::vector<std::string> unitLines;  // a line per unit, with what its command makes
    std::vector<std::string> commands;
};

// Why the filter refused path with this code.
Refusal describeReadRefusal(const std::string& path, int32_t code);

// A name like "f.fits[1]" that is no file, where f.fits is one: CFITSIO's way of naming a
// unit, which the host does not read. The sentence says how to list that unit.
bool namesAUnit(const std::string& path, std::string* sentence);

// The same as the error that the host reports: exit code 1, the filter's code, the units
// and the commands.
HostError readRefusal(const std::string& path, int32_t code);
