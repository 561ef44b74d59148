#include "describing/ShellWords.h"

namespace {
std::string startedAs = "quorril-fits";
}  // namespace

std::string shellWord(const std::string& text) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/,:@%=";
    if (!text.empty() && text.find_first_not_of(plain) == std::string::npos) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string hostProgram() { return shellWord(startedAs); }

void setHostProgram(const char* name) {
    // Without a '/' the shell found the program on the PATH, and finds it again.
    std::string given = name ? name : "";
    startedAs = given.find('/') == std::string::npos ? "quorril-fits" : given;
}
