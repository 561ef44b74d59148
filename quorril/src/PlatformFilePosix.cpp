// The file layer on POSIX descriptors, and the fault handler that makes views safe to read.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "FileView.h"
#include "KrnResult.h"
#include "PlatformFile.h"

namespace quorril {

bool platformOpen(const PathChar* name, int32_t access, int32_t permission, PlatformFile* file,
                  PlatformFileId* id) {
    int flags = (access & KRN_ACCESS_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (access & KRN_ACCESS_CREATE) flags |= O_CREAT;
    if (access & KRN_ACCESS_TRUNCATE) flags |= O_TRUNC;
    // A created file is readable by all (0444 less the umask); 128 makes it readable and
    // writable by all (0666 less the umask).
    mode_t mode = (permission & KRN_PERMIT_WRITE) ? 0666 : 0444;
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is known only once open.
    int fd = open(name, flags | O_CLOEXEC | O_LARGEFILE | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) return false;
    struct stat64 st;
    if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    *file = fd;
    *id = PlatformFileId{(uint64_t)st.st_dev, (uint64_t)st.st_ino};
    return true;
}

bool platformClose(PlatformFile file) { return close((int)file) == 0; }

int32_t platformRead(PlatformFile file, void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = read((int)file, (char*)buffer + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += (int32_t)n;
    }
    return done;
}

int32_t platformWrite(PlatformFile file, const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = write((int)file, (const char*)buffer + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : -1;
        done += (int32_t)n;
    }
    return done;
}

int64_t platformSeek(PlatformFile file, int64_t offset, int32_t origin) {
    int whence = origin == KRN_SEEK_CURRENT ? SEEK_CUR : origin == KRN_SEEK_END ? SEEK_END : SEEK_SET;
    off64_t at = lseek64((int)file, (off64_t)offset, whence);
    return at < 0 ? -1 : (int64_t)at;
}

__thread CopyGuard copyGuard __attribute__((tls_model("initial-exec")));

namespace {

struct sigaction previousBusAction;
uintptr_t pageSize;
bool handlerInstalled = false;

// A fault of this thread's copy out of a view ends the copy (the file has shrunk below the
// view). Any other bus error goes to the handler that was there before, or ends the process
// as it would have.
void onBusError(int signal, siginfo_t* info, void* context) {
    CopyGuard& copy = copyGuard;
    uintptr_t at = (uintptr_t)info->si_addr;
    if (info->si_code > 0 && at >= copy.begin && at < copy.end) {
        copy.end = 0;
        // SA_NODEFER left SIGBUS unblocked, so no signal mask needs restoring.
        __builtin_longjmp(copy.resume, 1);
    }
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else {
        // Returning re-runs the faulting instruction, which now meets the default action.
        struct sigaction byDefault;
        memset(&byDefault, 0, sizeof byDefault);
        byDefault.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &byDefault, nullptr);
    }
}

void installHandler() {
    pageSize = (uintptr_t)sysconf(_SC_PAGESIZE);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    handlerInstalled = sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

}  // namespace

// The view is placed at an address aligned like its offset, so that the page cache's large
// pages map whole: a walk that touches every block then takes a fault per 2 MiB, not per
// 64 KiB. The address is reserved first and the file mapped over the reservation. No view is
// given while the fault handler is not in place.
const uint8_t* platformMapView(PlatformFile file, int64_t offset, int32_t length) {
    static pthread_once_t handlerOnce = PTHREAD_ONCE_INIT;
    pthread_once(&handlerOnce, installHandler);
    if (!handlerInstalled) return nullptr;
    size_t reserved = (size_t)length + (size_t)PLATFORM_VIEW_ALIGN;
    void* area = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    uintptr_t begin = (uintptr_t)area;
    uintptr_t aligned = (begin + PLATFORM_VIEW_ALIGN - 1) & ~(uintptr_t)(PLATFORM_VIEW_ALIGN - 1);
    void* view = mmap64((void*)aligned, (size_t)length, PROT_READ, MAP_SHARED | MAP_FIXED,
                        (int)file, (off64_t)offset);
    if (view == MAP_FAILED) {
        munmap(area, reserved);
        return nullptr;
    }
    // Give back the reservation around the view.
    if (aligned > begin) munmap(area, aligned - begin);
    // munmap takes whole pages: the tail starts at the page after the view's last byte.
    uintptr_t end = (aligned + (size_t)length + pageSize - 1) & ~(pageSize - 1);
    if (begin + reserved > end) munmap((void*)end, begin + reserved - end);
    return (const uint8_t*)view;
}

void platformUnmapView(const uint8_t* view, int32_t length) {
    munmap((void*)view, (size_t)length);
}

}  // namespace quorril
