// The three commands. Each writes its result, throws HostError on failure, and returns
// normally when done.
#pragma once

#include "commands/Arguments.h"

// info lists every file it is given, and returns 1 when one of them was refused; so does
// load of many files.
int runInfo(const Arguments& arguments);
int runLoad(const Arguments& arguments);
void runSave(const Arguments& arguments);
