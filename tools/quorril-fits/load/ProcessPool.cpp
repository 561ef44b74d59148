#include "load/ProcessPool.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "Retry.h"
#include "output/Interruption.h"

namespace {

struct Running {
    pid_t pid;
    int fd;  // the read end of its pipe
    size_t task;
    std::string pending;  // bytes after the last whole line
};

// A task's process: it ends with its parent, and leaves interrupts to it.
void becomeTask(pid_t parent, const std::vector<Running>& others) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);  // the parent died before the line above
    for (const Running& r : others) close(r.fd);
    interruptionInChild();
    // A parent gone is a write that fails, not a death that leaves a scratch file.
    signal(SIGPIPE, SIG_IGN);
}

void reap(Running& child, ProcessTasks& tasks) {
    close(child.fd);
    interruptionForgets(child.pid);
    TaskEnd end;
    int status = 0;
    retryInterrupted([&] { return waitpid(child.pid, &status, 0); });
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
        end.signalName = strsignal(end.signal);
    } else {
        end.exitCode = WEXITSTATUS(status);
    }
    if (!child.pending.empty()) tasks.reported(child.task, child.pending);
    tasks.ended(child.task, end);
}

// Reads what the child sent; false at its end.
bool readFrom(Running& child, ProcessTasks& tasks) {
    char bytes[65536];
    ssize_t n = read(child.fd, bytes, sizeof bytes);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    child.pending.append(bytes, (size_t)n);
    size_t start = 0, end;
    while ((end = child.pending.find('\n', start)) != std::string::npos) {
        tasks.reported(child.task, child.pending.substr(start, end - start));
        start = end + 1;
    }
    child.pending.erase(0, start);
    return true;
}

}  // namespace

bool inTaskProcess(size_t*) { return false; }

void runInProcesses(ProcessTasks& tasks, const std::vector<size_t>& numbers, int jobs) {
    std::vector<Running> running;
    size_t next = 0;
    pid_t self = getpid();
    while (next < numbers.size() || !running.empty()) {
        while (next < numbers.size() && (int)running.size() < jobs) {
            int ends[2];
            int error = 0;
            pid_t pid = -1;
            if (pipe2(ends, O_CLOEXEC) != 0) {
                error = errno;
            } else {
                // Nothing buffered may be written twice, by the parent and by the child.
                fflush(stdout);
                fflush(stderr);
                InterruptionsHeld held;
                pid = fork();
                if (pid == 0) {
                    close(ends[0]);
                    becomeTask(self, running);
                    held.release();
                    TaskReport report(ends[1]);
                    int code = 1;
                    try {
                        code = tasks.run(numbers[next], report);
                    } catch (...) {
                        report.line("the conversion failed");
                    }
                    _exit(code);
                }
                error = errno;
                close(ends[1]);
                if (pid < 0) close(ends[0]);
                if (pid > 0 && !interruptionWaitsFor(pid)) {
                    // Not watched, it could outlive an interrupt: it is stopped at once.
                    kill(pid, SIGTERM);
                }
            }
            if (pid > 0) {
                running.push_back(Running{pid, ends[0], numbers[next++], std::string()});
                continue;
            }
            // Out of processes or pipes: try again once one has ended, unless none runs.
            if (!running.empty()) break;
            TaskEnd end;
            end.started = false;
            end.startError = error;
            tasks.ended(numbers[next++], end);
        }
        if (running.empty()) continue;
        std::vector<struct pollfd> ready;
        for (const Running& r : running) ready.push_back({r.fd, POLLIN, 0});
        if (poll(ready.data(), ready.size(), -1) < 0) continue;  // EINTR: look again
        for (size_t i = running.size(); i-- > 0;) {
            if (!ready[i].revents) continue;
            if (readFrom(running[i], tasks)) continue;
            reap(running[i], tasks);
            running.erase(running.begin() + (ptrdiff_t)i);
        }
    }
}
