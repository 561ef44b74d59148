#include "output/Interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Progress.h"

namespace {

const size_t CHILDREN_WATCHED = 1024;

// The handler reads only these: plain bytes, each written whole before it is announced.
int scratchFolder = -1;
char scratchToRemove[256];
char message[4200];
size_t messageLength;
bool quiet;  // a child of a conversion of many files: its parent speaks
pid_t children[CHILDREN_WATCHED];  // 0 where none

void setText(const std::string& text) {
    messageLength = 0;
    if (quiet) return;
    std::string fits = text.size() > sizeof message ? std::string("quorril-fits: interrupted.\n")
                                                    : text;
    memcpy(message, fits.data(), fits.size());
    messageLength = fits.size();
}

void setMessage(const std::string& outputName) {
    setText(outputName.empty()
                ? std::string("quorril-fits: interrupted.\n")
                : "quorril-fits: interrupted; " + outputName + " was not written.\n");
}

void onInterrupt(int signal) {
    if (scratchToRemove[0]) unlinkat(scratchFolder, scratchToRemove, 0);
    // The children first, so that nothing of theirs is left when this program has ended.
    for (pid_t child : children) {
        if (child > 0) kill(child, signal);
    }
    for (pid_t child : children) {
        if (child > 0) waitpid(child, nullptr, 0);
    }
    if (progressLineOpen() && write(STDERR_FILENO, "\n", 1) < 0) {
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

InterruptionsHeld::InterruptionsHeld() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &signals, &before);
    static_assert(sizeof before <= sizeof old, "the signal mask fits its room");
    memcpy(old, &before, sizeof before);
}

void InterruptionsHeld::release() {
    if (!held) return;
    sigset_t before;
    memcpy(&before, old, sizeof before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    held = false;
}

namespace {

// What the handler reads is changed with the signals held, so that it never sees half of it.
using SignalsHeld = InterruptionsHeld;

}  // namespace

void interruptionSpares(const std::string& outputName) {
    SignalsHeld held;
    setMessage(outputName);
}

void interruptionSays(const std::string& sentence) {
    SignalsHeld held;
    setText("quorril-fits: " + sentence + ".\n");
}

bool interruptionWaitsFor(pid_t child) {
    SignalsHeld held;
    for (pid_t& slot : children) {
        if (slot == 0) {
            slot = child;
            return true;
        }
    }
    return false;
}

void interruptionForgets(pid_t child) {
    SignalsHeld held;
    for (pid_t& slot : children) {
        if (slot == child) slot = 0;
    }
}

void interruptionInChild() {
    SignalsHeld held;
    for (pid_t& slot : children) slot = 0;
    quiet = true;
    messageLength = 0;
    forgetProgressLine();  // the parent's line, if it showed one when this process began
}

void interruptionRemoves(int folder, const std::string& scratchName) {
    SignalsHeld held;
    scratchFolder = folder;
    // A name in a folder is never longer than a name may be (OutputFile makes it so).
    size_t length = scratchName.size() < sizeof scratchToRemove ? scratchName.size() : 0;
    memcpy(scratchToRemove, scratchName.data(), length);
    scratchToRemove[length] = 0;
}
