// What --help prints, for the program and for each command.
#pragma once

#include "Arguments.h"

const char* helpText(Command command);
