// The command line, parsed: which command, its files and its options.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pictures/ImageFormat.h"
#include "pictures/PngSettings.h"
#include "previews/StretchChoice.h"

enum class Command { Help, Version, Info, Load, Save };

struct Arguments {
    Command command = Command::Help;
    Command helpFor = Command::Help;  // with Command::Help: the command whose help is asked
    std::string input;                // the first file named
    std::vector<std::string> inputs;  // info, and load with --out-dir: every file named
    std::string output;               // load FILE OUT ("-": standard output), save IN OUT
    std::string outDir;               // load: --out-dir, empty when not given
    bool json = false;
    bool units = false;  // info: the file's units as CFITSIO reads them, not its pages
    int32_t page = 0;    // 0: not given (load writes page 1, info lists every page)
    bool allPages = false;  // load --out-dir ... --page all
    bool stretched = false;  // --stretch given: an 8-bit preview
    StretchChoice stretch;
    bool topDown = false;
    int32_t bits = 0;  // 0: the input's depth
    ImageFormat format = ImageFormat::Unknown;  // load --format; Unknown: by OUT's name, or PNG
    PngCompression compression = PngCompression::Balanced;
    bool compressionGiven = false;
    int32_t jobs = 0;  // load --jobs; 0: one per core
};

// Throws HostError with EXIT_USAGE, naming the command's help, when the line is wrong
// (an option given twice included).
Arguments parseArguments(int argc, char** argv);
