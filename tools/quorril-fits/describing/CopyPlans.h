// The ways out of a refusal: for each unit that holds an image, a CFITSIO imcopy command
// that copies it into a file of its own that the filter reads (one plane of a cube,
// floating-point and 64-bit values scaled to 32-bit integers), or why there is none.
#pragma once

#include <string>
#include <vector>

#include "describing/Units.h"

enum class Outcome {
    Copied,        // a command is printed
    NotAnImage,    // a table, or random groups
    NoData,        // the header declares none
    HeaderOnly,    // declared, but not in the file
    CutShort,      // declared, but only part of it in the file
    TooLarge,      // even converted, beyond the 2 GiB that the filter's records carry
    NoValue,       // floating point with no finite value, or values CFITSIO cannot read
    TilesTooLarge, // floating point in tiles too large for the host to read its range
};

struct UnitPlan {
    Unit unit;
    Outcome outcome = Outcome::NotAnImage;
    std::string output;   // the file the command writes, in the current folder
    std::string command;  // the line to paste
    std::string note;     // what the copy holds, for the unit's line ("scaled to ...")
    bool scaled = false;  // values scaled to fill the 32-bit integers
    bool plane = false;   // the first plane of a cube
};

// The largest plane whose range is worth reading: more values than this are no page even
// as 32-bit integers.
extern const int64_t LARGEST_PLANE;

// How a printed command names the input for CFITSIO's parser, which reads much of a name
// as syntax of its own (a scheme, stdin, a unit, a filter, a template, an IRAF image): as
// given, or from the current folder ("./NAME"), whichever it reads as the plain file; or,
// when neither is, why not. One table of the forms is in describing/CopyPlans.cpp.
struct CfitsioName {
    bool usable = false;
    std::string name;  // for the command: path, or "./" + path
    std::string why;   // when not usable, a clause: "CFITSIO reads [ in a file name as ..."
};
CfitsioName cfitsioNameOf(const std::string& path);

// One plan per unit, in order. Output names are free in the current folder now, and each
// command does nothing when its file exists already (a second run of the same lines).
std::vector<UnitPlan> planCopies(const std::string& path, const std::vector<Unit>& units);

// The output name for a unit: the input's name without its FITS and compression endings,
// "-" and the unit's number, ".fits" ("m31-1.fits"), with "_2", "_3", ... when one of
// that name exists; the input's part cut short so that the name fits any folder.
std::string outputNameFor(const std::string& path, int unit);
