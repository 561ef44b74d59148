#include "output/Interruption.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace {

// The handler reads only these: plain bytes, each written whole before it is announced.
char scratchToRemove[4096];
char message[4200];
size_t messageLength;
volatile sig_atomic_t progressShown;

void setMessage(const std::string& outputName) {
    std::string text = outputName.empty()
                           ? std::string("quorril-fits: interrupted.\n")
                           : "quorril-fits: interrupted; " + outputName + " was not written.\n";
    if (text.size() > sizeof message) text = "quorril-fits: interrupted.\n";
    messageLength = 0;
    memcpy(message, text.data(), text.size());
    messageLength = text.size();
}

void onInterrupt(int signal) {
    if (scratchToRemove[0]) unlink(scratchToRemove);
    if (progressShown && write(STDERR_FILENO, "\n", 1) < 0) {
        // Nothing to do: the message below is all that is left to try.
    }
    if (write(STDERR_FILENO, message, messageLength) < 0) {
        // The program ends by the signal either way.
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void watchInterruptions() {
    setMessage("");
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has done its work.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

namespace {

// Changes what the handler reads with the signals held, so that it never sees half of it.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        sigprocmask(SIG_BLOCK, &held, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

void interruptionSpares(const std::string& outputName) {
    SignalsHeld held;
    setMessage(outputName);
}

void interruptionRemoves(const std::string& scratchPath) {
    SignalsHeld held;
    if (scratchPath.size() >= sizeof scratchToRemove) {
        scratchToRemove[0] = 0;  // too long to keep; the named scratch file stays on interrupt
        return;
    }
    memcpy(scratchToRemove, scratchPath.c_str(), scratchPath.size() + 1);
}

void interruptionProgressShown(bool shown) { progressShown = shown; }
