// Why a command failed, in a sentence for the user, with the exit code it ends with.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_REFUSED = 1,  // a file could not be read or written as asked
    EXIT_USAGE = 2,    // the command line itself is wrong
};

struct HostError : std::runtime_error {
    int exitCode;
    int32_t filterCode;  // the filter's result code behind the failure; 0 when there is none
    std::vector<std::string> commands;  // what to run instead, a line each, after the sentence
    std::vector<std::string> details;   // lines between the sentence and the commands
    std::string unitsJson;              // the file's units as JSON; empty when not read
    HostError(int code, const std::string& sentence, int32_t filterCode = 0,
              const std::vector<std::string>& commands = {})
        : std::runtime_error(sentence), exitCode(code), filterCode(filterCode),
          commands(commands) {}
};
