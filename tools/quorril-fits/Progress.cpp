#include "Progress.h"

#include <signal.h>
#include <stdio.h>

#include "PlatformCalls.h"

namespace {
const auto QUIET_START = std::chrono::milliseconds(500);
const auto REFRESH = std::chrono::milliseconds(100);
bool progressShown = true;
volatile sig_atomic_t lineOpen;  // read by the interrupt handler
}  // namespace

bool progressLineOpen() { return lineOpen != 0; }

void forgetProgressLine() { lineOpen = 0; }

void showProgress(bool shown) { progressShown = shown; }

Progress::Progress(const std::string& label, int32_t total, const char* unit, int32_t clockEvery)
    : label(label), total(total), unit(unit), clockEvery(clockEvery),
      onTerminal(progressShown && isTerminal(2)),
      start(std::chrono::steady_clock::now()), lastShown(start) {}

// Cleared at the end, so that later messages start clean.
Progress::~Progress() { clearLine(); }

void Progress::clearLine() {
    if (!shown) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    shown = false;
    lineOpen = 0;
}

void Progress::stepDone() { stepsDone(done + 1); }

void Progress::stepsDone(int32_t count) {
    done = count;
    if (!onTerminal) return;
    if (done % clockEvery != 0 && done != total) return;
    auto now = std::chrono::steady_clock::now();
    if (shown && now - lastShown < REFRESH && done != total) return;
    draw(now);
}

void Progress::redraw() {
    if (onTerminal) draw(std::chrono::steady_clock::now());
}

void Progress::draw(std::chrono::steady_clock::time_point now) {
    if (now - start < QUIET_START) return;
    // Said before the line is written: an interrupt right after it must end the line (an
    // interrupt before it ends the line above, which costs a blank line at most).
    lineOpen = 1;
    fprintf(stderr, "\r%s: %d of %d %s", label.c_str(), (int)done, (int)total, unit);
    fflush(stderr);
    shown = true;
    lastShown = now;
}
