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

#include "commands/Arguments.h"

// Returns the exit code: 0 when every picture was written, 1 when one was not (the others
// are written). Throws HostError when the run is refused as a whole.
int runBatchLoad(const Arguments& arguments);
