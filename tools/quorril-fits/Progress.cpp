#include "Progress.h"

#include <stdio.h>
#include <unistd.h>

namespace {
const auto QUIET_START = std::chrono::milliseconds(500);
const auto REFRESH = std::chrono::milliseconds(100);
}  // namespace

Progress::Progress(const std::string& label, int32_t total)
    : label(label), total(total), onTerminal(isatty(STDERR_FILENO) == 1),
      start(std::chrono::steady_clock::now()), lastShown(start) {}

Progress::~Progress() {
    // Clear the line so that later messages start clean.
    if (shown) fprintf(stderr, "\r\033[K");
}

void Progress::rowDone() {
    ++done;
    if (!onTerminal) return;
    // The clock is read every 64 rows only: rows of small pictures take microseconds.
    if (done % 64 != 0 && done != total) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start < QUIET_START || (shown && now - lastShown < REFRESH && done != total)) return;
    fprintf(stderr, "\r%s: %d of %d rows", label.c_str(), (int)done, (int)total);
    fflush(stderr);
    shown = true;
    lastShown = now;
}
