// A task's lines to its parent, the same on every platform: one write of whole lines, so
// that the parent never hears half of one from a task that ended in between.
#include "PlatformCalls.h"
#include "Retry.h"
#include "load/ProcessPool.h"

void TaskReport::line(const std::string& text) {
    std::string bytes = text;
    for (char& c : bytes) {
        if (c == '\n') c = ' ';
    }
    bytes += '\n';
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t n = retryInterrupted(
            [&] { return writeFileNext(fd, bytes.data() + done, bytes.size() - done); });
        if (n <= 0) return;
        done += (size_t)n;
    }
}
