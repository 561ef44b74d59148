// Commands that a message prints, written so that they work when pasted into a shell.
#pragma once

#include <string>

// A word the shell passes on unchanged: quoted when it holds anything but plain characters.
std::string shellWord(const std::string& text);

// The program as it was started ("quorril-fits" when found on the PATH, else the path it
// was started by, which works from the same folder), ready to begin a command line.
std::string hostProgram();
void setHostProgram(const char* startedAs);
