// "rows done of rows" on the terminal during a long load or save; nothing when standard
// error is not a terminal, and nothing for work that ends within half a second.
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

struct Progress {
    Progress(const std::string& label, int32_t total);
    ~Progress();
    void rowDone();

  private:
    std::string label;
    int32_t total;
    int32_t done = 0;
    bool onTerminal;
    bool shown = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
};
