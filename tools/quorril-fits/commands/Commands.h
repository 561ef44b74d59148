// The three commands. Each writes its result, throws HostError on failure, and returns
// normally when done.
#pragma once

#include "commands/Arguments.h"

void runInfo(const Arguments& arguments);
void runLoad(const Arguments& arguments);
void runSave(const Arguments& arguments);
