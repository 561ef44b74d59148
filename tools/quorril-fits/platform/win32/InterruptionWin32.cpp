// Interrupts on Windows: Ctrl-C, Ctrl-Break and the closing of the console reach every
// process of the console, each in a thread of its own that the system starts
// (SetConsoleCtrlHandler). The handler removes the named scratch file, waits for the
// processes this one started (each handles the same interrupt itself), ends the progress
// line, says that the run stopped, and ends the program as Windows ends one by Ctrl-C.
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "Progress.h"
#include "platform/win32/WideNames.h"
#include "output/Interruption.h"

namespace {

const size_t CHILDREN_WATCHED = 64;  // WaitForMultipleObjects waits for that many at most
const DWORD ENDED_BY_CTRL_C = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// What the handler reads, changed only under this lock, which the handler takes too.
CRITICAL_SECTION lock;
std::wstring scratchToRemove;
std::string message;
bool quiet;  // a process of a conversion of many files: its parent speaks
HANDLE children[CHILDREN_WATCHED];
DWORD childIds[CHILDREN_WATCHED];

void setMessage(const std::string& outputName) {
    message = outputName.empty() ? std::string("quorril-fits: interrupted.\n")
                                 : "quorril-fits: interrupted; " + outputName + " was not written.\n";
}

void writeError(const char* bytes, size_t count) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, (DWORD)count, &written, nullptr);
}

BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&lock);
    if (!scratchToRemove.empty()) DeleteFileW(scratchToRemove.c_str());
    std::vector<HANDLE> running;
    for (HANDLE child : children) {
        if (child) running.push_back(child);
    }
    if (!running.empty()) {
        WaitForMultipleObjects((DWORD)running.size(), running.data(), TRUE, 60000);
    }
    if (!quiet) {
        if (progressLineOpen()) writeError("\n", 1);
        writeError(message.data(), message.size());
    }
    ExitProcess(ENDED_BY_CTRL_C);
    return TRUE;
}

struct Lock {
    Lock() { EnterCriticalSection(&lock); }
    ~Lock() { LeaveCriticalSection(&lock); }
};

}  // namespace

void watchInterruptions() {
    InitializeCriticalSection(&lock);
    setMessage("");
    SetConsoleCtrlHandler(onInterrupt, TRUE);
}

InterruptionsHeld::InterruptionsHeld() { EnterCriticalSection(&lock); }

void InterruptionsHeld::release() {
    if (held) LeaveCriticalSection(&lock);
    held = false;
}

void interruptionSpares(const std::string& outputName) {
    Lock held;
    setMessage(outputName);
}

void interruptionSays(const std::string& sentence) {
    Lock held;
    message = "quorril-fits: " + sentence + ".\n";
}

bool interruptionWaitsFor(pid_t child) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)child);
    if (!process) return false;
    Lock held;
    for (size_t i = 0; i < CHILDREN_WATCHED; ++i) {
        if (!children[i]) {
            children[i] = process;
            childIds[i] = (DWORD)child;
            return true;
        }
    }
    CloseHandle(process);
    return false;
}

void interruptionForgets(pid_t child) {
    Lock held;
    for (size_t i = 0; i < CHILDREN_WATCHED; ++i) {
        if (children[i] && childIds[i] == (DWORD)child) {
            CloseHandle(children[i]);
            children[i] = nullptr;
        }
    }
}

void interruptionInChild() {
    Lock held;
    quiet = true;
    forgetProgressLine();
}

void interruptionRemoves(int folder, const std::string& scratchName) {
    (void)folder;  // the name is the whole path here (OutputFileWin32.cpp)
    std::wstring wide = scratchName.empty() ? std::wstring() : wideName(scratchName);
    Lock held;
    scratchToRemove = wide;
}

