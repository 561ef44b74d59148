// The names of the pictures of many files, in one folder: after the input and the page, as
// DIR/m31-page2.png for page 2 of m31.fits (its stem, input/InputStem.h). Two inputs of one
// stem would write the same names, and a name that exists would be written over: both are
// found before anything is written.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pictures/ImageFormat.h"

std::string pictureName(const std::string& folder, const std::string& input, int32_t page,
                        ImageFormat format);

struct NameClash {
    std::string name;
    std::string firstInput;   // for a name two inputs give; empty for a name that exists
    std::string secondInput;
};

// The names given more than once (each with the first two inputs that give it), then the
// names of files (or links, folders, anything) that exist already; in the order given.
std::vector<NameClash> nameClashes(const std::vector<std::string>& names,
                                   const std::vector<std::string>& inputsOfNames);
