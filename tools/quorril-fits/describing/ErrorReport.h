// A failed command as the user reads it: on standard error, and as JSON for --json.
#pragma once

#include <string>

#include "HostError.h"

// "quorril-fits: SENTENCE." on standard error, then the details and the commands, a line
// each, indented.
void printError(const HostError& error);

// {"file": ..., "units": [...] or null, "error": {"code", "message", "commands"}}: the
// filter's result code (null when the file never reached it), the sentence and the
// commands printed on standard error.
std::string errorJson(const std::string& path, const HostError& error);
