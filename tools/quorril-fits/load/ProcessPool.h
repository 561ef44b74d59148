// A pool of processes: tasks run side by side, each in a process of its own, up to `jobs`
// at a time, started in the order of their number (the threads of info's listing are
// filter/PageInfo.cpp's PagesOnThreads). A task reports to the parent in lines through a pipe; the
// parent hears each line as it comes, and how each task's process ended.
//
// An interrupt reaches every process: each removes what it left unfinished, and the parent
// waits for them all before it ends (output/Interruption.h). A task's process also ends
// when the parent dies, however it dies.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// The task's side of the pipe.
struct TaskReport {
    explicit TaskReport(int fd) : fd(fd) {}
    // One line; a line break in text becomes a space. Nothing is sent once the parent has
    // gone.
    void line(const std::string& text);

  private:
    int fd;
};

struct TaskEnd {
    bool started = true;
    int startError = 0;  // errno when the process could not be started
    // The signal that ended it (on Windows: the one that stands for the exception that
    // ended it), else 0 and the code it ended with.
    int signal = 0;
    std::string signalName;
    int exitCode = 0;
};

struct ProcessTasks {
    virtual ~ProcessTasks() = default;
    // In the task's process: does task n and returns the process's exit code.
    virtual int run(size_t n, TaskReport& report) = 0;
    // In the parent: a line that task n reported.
    virtual void reported(size_t n, const std::string& line) = 0;
    // In the parent: task n ended, or could not be started.
    virtual void ended(size_t n, const TaskEnd& end) = 0;
};

// Runs the tasks of these numbers, in their order, and returns once every one has ended.
void runInProcesses(ProcessTasks& tasks, const std::vector<size_t>& numbers, int jobs);

// Whether this process was started again to run one task (on Windows, where a task's
// process is the program started anew, not a copy of its parent), and the task's number; it
// then runs that task alone when it reaches runInProcesses, which ends the process. The
// process does what its parent did up to the tasks for that task's part alone.
bool inTaskProcess(size_t* number);
