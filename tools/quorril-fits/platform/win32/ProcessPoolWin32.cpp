// Tasks side by side on Windows, each in a process of its own (CreateProcessW): the
// program is started again with the same command line, and with QUORRIL_FITS_TASK naming
// the task's number and the pipe it reports into. That process does what its parent did up
// to the tasks, for that task's part alone (inTaskProcess), then runs the task and ends. A
// thread per task reads its pipe; the lines go to the parent once the task's process has
// ended. Each process is in a job that ends it when the parent ends, however it ends.
#include <windows.h>

#include <errno.h>
#include <io.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "load/ProcessPool.h"
#include "output/Interruption.h"

namespace {

const wchar_t TASK_VARIABLE[] = L"QUORRIL_FITS_TASK";

struct Running {
    HANDLE process;
    DWORD id;
    size_t task;
    std::string bytes;  // what it reported, read by its thread
    std::thread reader;
};

// The task this process was started for, and its pipe; false in the parent.
bool startedForTask(size_t* task, HANDLE* pipe) {
    wchar_t value[64];
    DWORD n = GetEnvironmentVariableW(TASK_VARIABLE, value, 64);
    if (n == 0 || n >= 64) return false;
    unsigned long long number = 0, handle = 0;
    if (swscanf(value, L"%llu %llu", &number, &handle) != 2) return false;
    *task = (size_t)number;
    *pipe = (HANDLE)(uintptr_t)handle;
    return true;
}

// A job whose processes end when its last handle, the parent's, is closed.
HANDLE endingJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Starts the program again for task n; its standard input, output and error lead nowhere,
// and the pipe's writing end is the one handle it inherits. 0 when started, else the error.
DWORD startTask(size_t n, HANDLE job, Running* child, HANDLE* readEnd) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(readEnd, &writeEnd, &inherited, 0)) return GetLastError();
    SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                 nullptr);
    wchar_t value[64];
    swprintf(value, 64, L"%llu %llu", (unsigned long long)n,
             (unsigned long long)(uintptr_t)writeEnd);
    SetEnvironmentVariableW(TASK_VARIABLE, value);
    wchar_t program[32768];
    DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = nowhere;
    PROCESS_INFORMATION made = {};
    BOOL started = length > 0 && length < 32768 &&
                   CreateProcessW(program, &commandLine[0], nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &start, &made);
    DWORD error = started ? 0 : GetLastError();
    SetEnvironmentVariableW(TASK_VARIABLE, nullptr);
    CloseHandle(writeEnd);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!started) {
        CloseHandle(*readEnd);
        return error ? error : ERROR_BAD_EXE_FORMAT;
    }
    if (job) AssignProcessToJobObject(job, made.hProcess);
    child->process = made.hProcess;
    child->id = made.dwProcessId;
    if (!interruptionWaitsFor((pid_t)made.dwProcessId)) {
        // Not watched, it could outlive an interrupt: it is not let run.
        TerminateProcess(made.hProcess, 1);
    }
    ResumeThread(made.hThread);
    CloseHandle(made.hThread);
    return 0;
}

void readAll(HANDLE pipe, std::string* into) {
    char bytes[65536];
    DWORD n;
    while (ReadFile(pipe, bytes, sizeof bytes, &n, nullptr) && n > 0) into->append(bytes, n);
    CloseHandle(pipe);
}

// An exit code of 0xCnnnnnnn is an end that Windows gave for an exception: counted as the
// end by the signal that POSIX gives for it.
TaskEnd endOf(DWORD code) {
    TaskEnd end;
    if ((code & 0xF0000000u) != 0xC0000000u) {
        end.exitCode = (int)(code & 0xff);
    } else if (code == 0xC0000005u) {  // an access violation
        end.signal = 11;
        end.signalName = "Segmentation fault";
    } else if (code == 0xC000013Au) {  // Ctrl-C
        end.signal = 2;
        end.signalName = "Interrupt";
    } else {
        end.signal = 6;
        end.signalName = "Aborted";
    }
    return end;
}

void reap(Running& child, ProcessTasks& tasks) {
    child.reader.join();
    DWORD code = 1;
    GetExitCodeProcess(child.process, &code);
    interruptionForgets((pid_t)child.id);
    CloseHandle(child.process);
    size_t start = 0, end;
    while ((end = child.bytes.find('\n', start)) != std::string::npos) {
        tasks.reported(child.task, child.bytes.substr(start, end - start));
        start = end + 1;
    }
    if (start < child.bytes.size()) tasks.reported(child.task, child.bytes.substr(start));
    tasks.ended(child.task, endOf(code));
}

}  // namespace

bool inTaskProcess(size_t* number) {
    HANDLE pipe;
    return startedForTask(number, &pipe);
}

void runInProcesses(ProcessTasks& tasks, const std::vector<size_t>& numbers, int jobs) {
    size_t task;
    HANDLE pipe;
    if (startedForTask(&task, &pipe)) {
        interruptionInChild();
        int fd = _open_osfhandle((intptr_t)pipe, 0);
        TaskReport report(fd);
        int code = 1;
        if (std::find(numbers.begin(), numbers.end(), task) != numbers.end()) {
            try {
                code = tasks.run(task, report);
            } catch (...) {
                report.line("the conversion failed");
            }
        }
        fflush(stdout);
        fflush(stderr);
        ExitProcess((UINT)code);
    }
    HANDLE job = endingJob();
    std::vector<Running*> running;
    size_t next = 0;
    while (next < numbers.size() || !running.empty()) {
        while (next < numbers.size() && (int)running.size() < jobs) {
            Running* child = new Running();
            child->task = numbers[next];
            HANDLE readEnd = nullptr;
            fflush(stdout);
            fflush(stderr);
            DWORD error = startTask(numbers[next], job, child, &readEnd);
            if (error == 0) {
                child->reader = std::thread(readAll, readEnd, &child->bytes);
                running.push_back(child);
                ++next;
                continue;
            }
            delete child;
            // Out of processes: try again once one has ended, unless none runs.
            if (!running.empty()) break;
            TaskEnd end;
            end.started = false;
            end.startError = error == ERROR_NOT_ENOUGH_MEMORY ? ENOMEM : EAGAIN;
            tasks.ended(numbers[next++], end);
        }
        if (running.empty()) continue;
        std::vector<HANDLE> handles;
        for (Running* r : running) handles.push_back(r->process);
        DWORD which = WaitForMultipleObjects((DWORD)handles.size(), handles.data(), FALSE, INFINITE);
        if (which >= WAIT_OBJECT_0 + handles.size()) continue;
        Running* ended = running[which - WAIT_OBJECT_0];
        running.erase(running.begin() + (ptrdiff_t)(which - WAIT_OBJECT_0));
        reap(*ended, tasks);
        delete ended;
    }
    if (job) CloseHandle(job);
}
