// What an interrupt (Ctrl-C, SIGTERM, SIGHUP) must do before the program ends: remove a
// named scratch file, stop and wait for the programs it started (a conversion of many
// files runs each in a process of its own), end the progress line on the terminal, and say
// that it stopped. The signal is then raised again, so that the program ends by it as the
// shell expects.
#pragma once

#include <sys/types.h>

#include <string>

// Installs the handlers, once, at the start of the program.
void watchInterruptions();

// The output that an interrupted run did not write, named in the message; empty for none.
void interruptionSpares(const std::string& outputName);
// The message instead, a sentence ("interrupted; ..."): quorril-fits: SENTENCE.
void interruptionSays(const std::string& sentence);
// A named scratch file that the handler removes, by its name in an open folder (on Windows,
// which holds no folder open, by its whole path, the folder -1); an empty name when there
// is none.
void interruptionRemoves(int folder, const std::string& scratchName);
// A progress line that stands unfinished on the terminal (Progress.h) is ended first.

// A process this one started: the handler sends it the signal and waits for it to end, so
// that its own handler has removed what it leaves. Forgotten once it has been waited for.
// Returns false when no more can be watched (then start no more).
bool interruptionWaitsFor(pid_t child);
void interruptionForgets(pid_t child);
// In a process just started for a conversion: it watches none of its parent's, and says
// nothing on an interrupt (its parent says it for all).
void interruptionInChild();

// The interrupt signals held while it lives (they wait, and come when released). Around a
// fork: the new process then never runs the handler with its parent's state, and the
// parent watches the new process before an interrupt can come.
struct InterruptionsHeld {
    InterruptionsHeld();
    ~InterruptionsHeld() { release(); }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
    void release();

  private:
    // On Linux the signal mask that it replaced (a sigset_t); Windows holds a lock instead.
    alignas(8) unsigned char old[128];
    bool held = true;
};
