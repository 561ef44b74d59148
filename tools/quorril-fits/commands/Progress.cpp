#include "commands/Progress.h"

#include <stdio.h>
#include <unistd.h>

#include "output/Interruption.h"

namespace {
const auto QUIET_START = std::chrono::milliseconds(500);
const auto REFRESH = std::chrono::milliseconds(100);
}  // namespace

Progress::Progress(const std::string& label, int32_t total, const char* unit, int32_t clockEvery)
    : label(label), total(total), unit(unit), clockEvery(clockEvery),
      onTerminal(isatty(STDERR_FILENO) == 1), start(std::chrono::steady_clock::now()),
      lastShown(start) {}

Progress::~Progress() {
    // Clear the line so that later messages start clean.
    if (shown) {
        fprintf(stderr, "\r\033[K");
        interruptionProgressShown(false);
    }
}

void Progress::stepDone() {
    ++done;
    if (!onTerminal) return;
    if (done % clockEvery != 0 && done != total) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start < QUIET_START || (shown && now - lastShown < REFRESH && done != total)) return;
    // Said before the line is written: an interrupt right after it must end the line (an
    // interrupt before it ends the line above, which costs a blank line at most).
    interruptionProgressShown(true);
    fprintf(stderr, "\r%s: %d of %d %s", label.c_str(), (int)done, (int)total, unit);
    fflush(stderr);
    shown = true;
    lastShown = now;
}
