// What an interrupt (Ctrl-C, SIGTERM, SIGHUP) must do before the program ends: remove a
// named scratch file, end the progress line on the terminal, and say that it stopped. The
// signal is then raised again, so that the program ends by it as the shell expects.
#pragma once

#include <string>

// Installs the handlers, once, at the start of the program.
void watchInterruptions();

// The output that an interrupted run did not write, named in the message; empty for none.
void interruptionSpares(const std::string& outputName);
// A named scratch file that the handler removes; empty when there is none.
void interruptionRemoves(const std::string& scratchPath);
// Whether a progress line stands unfinished on the terminal.
void interruptionProgressShown(bool shown);
