// "rows done of rows" (or pages) on the terminal during long work; nothing when standard
// error is not a terminal, and nothing for work that ends within half a second.
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

struct Progress {
    // label says what is being done ("loading page 1"), unit what is counted ("rows"). The
    // clock is read every clockEvery steps only: rows of small pictures take microseconds.
    Progress(const std::string& label, int32_t total, const char* unit = "rows",
             int32_t clockEvery = 64);
    ~Progress();
    void stepDone();
    // The same, when the steps are counted elsewhere (by several threads): `count` done.
    void stepsDone(int32_t count);
    // Takes the line off the terminal, so that a message can be printed in its place;
    // redraw() (or the next step) shows it again.
    void clearLine();
    void redraw();

  private:
    void draw(std::chrono::steady_clock::time_point now);
    std::string label;
    int32_t total;
    const char* unit;
    int32_t clockEvery;
    int32_t done = 0;
    bool onTerminal;
    bool shown = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
};

// Whether progress lines are shown at all (on a terminal); off in the processes of a
// batch of many files, whose parent shows its own.
void showProgress(bool shown);

// Whether a progress line stands unfinished on the terminal, for the interrupt handler
// (output/Interruption.h), which ends it before its message; safe in a signal handler.
bool progressLineOpen();
// In a process just started by another: a line on the terminal is the parent's.
void forgetProgressLine();
