/*
 * Writes one HostError in two forms, indented lines for a person and a JSON object for a program,
 * both built from the same sentence and commands.
 */
#include "describing/ErrorReport.h"

#include <stdio.h>

#include "describing/Json.h"

void printError(const HostError& error) {
    fprintf(stderr, "quorril-fits: %s.\n", error.what());
    for (const std::string& line : error.details) fprintf(stderr, "  %s\n", line.c_str());
    for (const std::string& command : error.commands) fprintf(stderr, "  %s\n", command.c_str());
}

std::string errorJson(const std::string& path, const HostError& error) {
    // Code 0 means that the filter gave no result; it becomes a bare null, as empty units do
    // below.
    std::string code = error.filterCode ? std::to_string(error.filterCode) : "null";
    std::string commands;
    for (const std::string& c : error.commands) commands += (commands.empty() ? "" : ", ") + jsonString(c);
    return "{" + jsonFileMembers(path) + ", \"units\": " +
           (error.unitsJson.empty() ? "null" : error.unitsJson) + ", \"error\": {\"code\": " +
           code + ", \"message\": " + jsonString(error.what()) + ", \"commands\": [" + commands +
           "]}}";
}
