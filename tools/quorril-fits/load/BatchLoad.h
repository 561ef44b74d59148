// load FILE... --out-dir DIR: a picture per page asked of every file, into DIR, the files
// side by side.
//
// Each file is converted in a process of its own, as a load of one file is: its memory is
// bounded as one load's, an interrupt removes what it leaves unfinished, and a failure, even
// a crash, is its own. (The kernel would take threads, but the host's messages read CFITSIO,
// and each load keeps its outputs for the interrupt handler; processes share neither.)
// Every file's pages are read first: a name that two inputs give, or one that exists in DIR,
// refuses the run before anything is written, and no picture is ever put over a file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "load/PagePicture.h"

// What the command line asks of many files.
struct BatchRequest {
    std::vector<std::string> inputs;
    std::string outDir;
    int32_t page = 0;        // 0: page 1
    bool allPages = false;   // every page of each file
    int jobs = 0;            // files at once; 0: one per core
    PictureRequest picture;  // its PNG threads are the batch's to choose
};

// Returns the exit code: 0 when every picture was written, 1 when one was not (the others
// are written). Throws HostError when the run is refused as a whole.
int runBatchLoad(const BatchRequest& request);
