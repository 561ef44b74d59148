// What --help prints, for the program and for each command.
#pragma once

#include "commands/Arguments.h"

const char* helpText(Command command);
