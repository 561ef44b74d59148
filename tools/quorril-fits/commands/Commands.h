// The three commands. Each writes its result, throws HostError on failure, and returns
// normally when done.
#pragma once

#include "commands/Arguments.h"

// info lists every file it is given, and returns 1 when one of them was refused.
int runInfo(const Arguments& arguments);
void runLoad(const Arguments& arguments);
void runSave(const Arguments& arguments);
