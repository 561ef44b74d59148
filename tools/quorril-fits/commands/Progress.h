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

  private:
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
