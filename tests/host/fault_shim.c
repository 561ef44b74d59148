/* Faults of the file system for the host's tests, made in the program's own calls: loaded
 * with LD_PRELOAD, it counts the calls that write, store or close regular files and makes
 * the chosen one fail, as a full disk or a failing device would. Set by the environment:
 *
 *   SHIM_FAIL_WRITE=N    the N-th write to a regular file, and every later one, fails with
 *                        SHIM_ERRNO (default ENOSPC): the disk stays full
 *   SHIM_FAIL_FSYNC=N    the N-th fsync or fdatasync fails with EIO
 *   SHIM_FAIL_CLOSE=N    the N-th close of a regular file open for writing fails with EIO
 *                        (the file is closed all the same, as the system does)
 *   SHIM_FSYNC_ERRNO=E   the errno of that fsync (default EIO)
 *   SHIM_NO_TMPFILE=1    opens of unnamed files (O_TMPFILE) fail with SHIM_TMPFILE_ERRNO
 *                        (default EOPNOTSUPP)
 *   SHIM_SWAP_PATH=PATH, SHIM_SWAP_WITH=OTHER, SHIM_SWAP_WHEN=before|after
 *                        the first open of PATH (by that very name) renames OTHER over
 *                        PATH just before or just after the open: a file replaced between
 *                        a program's look at a name and its open, or after the open
 *   SHIM_ZERO_WRITE=N    the N-th write to a regular file, and every later one, stores
 *                        nothing and returns 0, with no error: a device that takes no bytes
 *   SHIM_NO_RENAME_NOREPLACE=1  renames that must not replace (renameat2 with
 *                        RENAME_NOREPLACE) fail with EINVAL, as on filesystems without them
 *   SHIM_STALL_WRITE=N   the N-th write to a regular file creates the file SHIM_STALL_MARK
 *                        and then waits for ever, so that a test can kill the program there
 *   SHIM_STALL_FSYNC=N   the same at the N-th fsync or fdatasync
 *   SHIM_PARTIAL_WRITES=1  writes to regular files, in turn, fail with EINTR before
 *                        storing anything, and store only half of what they are given (at
 *                        least a byte): a device slow to write, which a writer goes on with
 *   SHIM_FAIL_PREAD=N    the N-th positioned read (pread) of a regular file fails with EIO:
 *                        a scratch file that cannot be read back
 *   SHIM_READ_DELAY_US   every positioned read (pread) of a regular file first sleeps this
 *                        long, so that work lasts long enough to be interrupted
 *   SHIM_WRITE_DELAY_US  likewise, every write to a regular file
 *   SHIM_UNLINK_DELAY_US every unlink (and unlinkat) first sleeps this long (a slow removal of a scratch
 *                        file by an interrupt handler)
 *   SHIM_SHRINK=PATH:SIZE:BYTES  once BYTES have been read from or written to regular
 *                        files, PATH is cut to SIZE bytes (an input that shrinks while it
 *                        is read)
 *   SHIM_REWRITE=PATH:FROM:BYTES  once BYTES have been read from or written to regular
 *                        files, the bytes of FROM are written over PATH's, in the same file
 *                        (an input that another program rewrites while it is read)
 *   SHIM_RENAME_PAUSE_US=N  each rename (renameat) is made, then creates SHIM_STALL_MARK
 *                        and sleeps N microseconds before it returns: a moment at which
 *                        OUT is in place and the program has not yet learnt so
 *   SHIM_COUNTS=PATH     at exit, the counts of writes, fsyncs, closes and positioned reads
 *                        of regular files, one a line
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

static long writes, fsyncs, closes, preads;
static long long bytesMoved;
static int shrunk;

static long setting(const char* name) {
    const char* value = getenv(name);
    return value ? atol(value) : 0;
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static int isRegular(int fd) {
    struct stat s;
    return fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
}

/* Splits PLAN "A:B:N" from the right (A may hold colons): A into first, B into second, N
 * returned; -1 when it has no such form. */
static long long splitPlan(const char* plan, char* first, size_t firstRoom, char* second,
                           size_t secondRoom) {
    const char* last = strrchr(plan, ':');
    if (!last) return -1;
    const char* middle = last - 1;
    while (middle > plan && *middle != ':') --middle;
    if (middle <= plan || (size_t)(middle - plan) >= firstRoom ||
        (size_t)(last - middle) > secondRoom) {
        return -1;
    }
    memcpy(first, plan, (size_t)(middle - plan));
    first[middle - plan] = 0;
    memcpy(second, middle + 1, (size_t)(last - middle - 1));
    second[last - middle - 1] = 0;
    return atoll(last + 1);
}

static void shrinkWhenDue(void) {
    const char* plan = getenv("SHIM_SHRINK");
    char path[4096], size[64];
    if (!plan || shrunk) return;
    long long after = splitPlan(plan, path, sizeof path, size, sizeof size);
    if (after < 0 || bytesMoved < after) return;
    shrunk = 1;
    if (truncate(path, atoll(size)) != 0) perror("fault shim: truncate");
}

/* Marks the moment with SHIM_STALL_MARK, then waits for the signal that ends the program. */
static void stallForEver(void) {
    const char* mark = getenv("SHIM_STALL_MARK");
    if (mark) close(open(mark, O_WRONLY | O_CREAT, 0644));
    for (;;) pause();
}

/* Whether this write fails; 0 when it goes on. */
static int writeFails(int fd) {
    if (!isRegular(fd)) return 0;
    ++writes;
    long delay = setting("SHIM_WRITE_DELAY_US");
    if (delay > 0) usleep((useconds_t)delay);
    long stall = setting("SHIM_STALL_WRITE");
    if (stall && writes == stall) stallForEver();
    long fail = setting("SHIM_FAIL_WRITE");
    if (fail && writes >= fail) {
        long error = setting("SHIM_ERRNO");
        errno = error ? (int)error : ENOSPC;
        return 1;
    }
    long zero = setting("SHIM_ZERO_WRITE");
    if (zero && writes >= zero) return 2;
    return 0;
}

static long partials;

/* For SHIM_PARTIAL_WRITES: the count to write, or -1 when this write is interrupted. */
static long partialCount(int fd, size_t count) {
    if (count == 0 || !setting("SHIM_PARTIAL_WRITES") || !isRegular(fd)) return (long)count;
    if (partials++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return count > 1 ? (long)(count / 2) : 1;
}

static int rewritten;

/* Through the system calls themselves, so that the copy counts as none of the program's. */
static void rewriteWhenDue(void) {
    const char* plan = getenv("SHIM_REWRITE");
    char path[4096], from[4096];
    if (!plan || rewritten) return;
    long long after = splitPlan(plan, path, sizeof path, from, sizeof from);
    if (after < 0 || bytesMoved < after) return;
    rewritten = 1;
    int in = (int)syscall(SYS_open, from, O_RDONLY);
    int out = (int)syscall(SYS_open, path, O_WRONLY);
    char block[65536];
    long n;
    while (in >= 0 && out >= 0 && (n = syscall(SYS_read, in, block, sizeof block)) > 0) {
        if (syscall(SYS_write, out, block, n) != n) break;
    }
    if (in < 0 || out < 0) perror("fault shim: rewrite");
    syscall(SYS_close, in);
    syscall(SYS_close, out);
}

static void moved(ssize_t n) {
    if (n > 0) bytesMoved += n;
    shrinkWhenDue();
    rewriteWhenDue();
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = next("write");
    int fails = writeFails(fd);
    if (fails) return fails == 2 ? 0 : -1;
    long part = partialCount(fd, count);
    if (part < 0) return -1;
    ssize_t n = real(fd, buffer, (size_t)part);
    moved(n);
    return n;
}

/* pwrite and pwrite64 alike, but for the type of the offset. */
#define PWRITE_WRAPPER(name, offsetType)                                       \
    ssize_t name(int fd, const void* buffer, size_t count, offsetType offset) { \
        static ssize_t (*real)(int, const void*, size_t, offsetType);         \
        if (!real) real = next(#name);                                         \
        int fails = writeFails(fd);                                            \
        if (fails) return fails == 2 ? 0 : -1;                                 \
        long part = partialCount(fd, count);                                   \
        if (part < 0) return -1;                                               \
        ssize_t n = real(fd, buffer, (size_t)part, offset);                    \
        moved(n);                                                              \
        return n;                                                              \
    }

PWRITE_WRAPPER(pwrite, off_t)
PWRITE_WRAPPER(pwrite64, off64_t)

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (!real) real = next("writev");
    int fails = writeFails(fd);
    if (fails) return fails == 2 ? 0 : -1;
    ssize_t n = real(fd, parts, count);
    moved(n);
    return n;
}

/* A positioned read of a regular file, slowed by SHIM_READ_DELAY_US and failed at
 * SHIM_FAIL_PREAD: true when it must fail. (Every read is counted for SHIM_SHRINK.) */
static int positionedReadFails(int fd) {
    if (!isRegular(fd)) return 0;
    long delay = setting("SHIM_READ_DELAY_US");
    if (delay > 0) usleep((useconds_t)delay);
    if (setting("SHIM_FAIL_PREAD") != ++preads) return 0;
    errno = EIO;
    return 1;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = next("read");
    ssize_t n = real(fd, buffer, count);
    if (n > 0 && isRegular(fd)) moved(n);
    return n;
}

/* pread and pread64 alike, but for the type of the offset. */
#define PREAD_WRAPPER(name, offsetType)                                 \
    ssize_t name(int fd, void* buffer, size_t count, offsetType offset) { \
        static ssize_t (*real)(int, void*, size_t, offsetType);         \
        if (!real) real = next(#name);                                  \
        if (positionedReadFails(fd)) return -1;                           \
        ssize_t n = real(fd, buffer, count, offset);                    \
        if (n > 0 && isRegular(fd)) moved(n);                           \
        return n;                                                       \
    }

PREAD_WRAPPER(pread, off_t)
PREAD_WRAPPER(pread64, off64_t)

static int storeFails(void) {
    ++fsyncs;
    if (setting("SHIM_STALL_FSYNC") == fsyncs) stallForEver();
    if (setting("SHIM_FAIL_FSYNC") == fsyncs) {
        long error = setting("SHIM_FSYNC_ERRNO");
        errno = error ? (int)error : EIO;
        return 1;
    }
    return 0;
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = next("fsync");
    return storeFails() ? -1 : real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = next("fdatasync");
    return storeFails() ? -1 : real(fd);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = next("close");
    int flags = fcntl(fd, F_GETFL);
    int counted = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && isRegular(fd);
    int result = real(fd);
    if (counted && ++closes == setting("SHIM_FAIL_CLOSE")) {
        errno = EIO;
        return -1;
    }
    return result;
}

int unlink(const char* path) {
    static int (*real)(const char*);
    if (!real) real = next("unlink");
    long delay = setting("SHIM_UNLINK_DELAY_US");
    if (delay > 0) usleep((useconds_t)delay);
    return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
    static int (*real)(int, const char*, int);
    if (!real) real = next("unlinkat");
    long delay = setting("SHIM_UNLINK_DELAY_US");
    if (delay > 0) usleep((useconds_t)delay);
    return real(folder, path, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static int (*real)(int, const char*, int, const char*);
    if (!real) real = next("renameat");
    int result = real(fromFolder, from, toFolder, to);
    long pause = setting("SHIM_RENAME_PAUSE_US");
    if (pause > 0) {
        const char* mark = getenv("SHIM_STALL_MARK");
        if (mark) close(open(mark, O_WRONLY | O_CREAT, 0644));
        usleep((useconds_t)pause);
    }
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    if (!real) real = next("renameat2");
    if ((flags & RENAME_NOREPLACE) && setting("SHIM_NO_RENAME_NOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

/* The opens, for SHIM_NO_TMPFILE and SHIM_SWAP_*. */
static int refusedTmpfile(int flags) {
    if ((flags & O_TMPFILE) == O_TMPFILE && setting("SHIM_NO_TMPFILE")) {
        long error = setting("SHIM_TMPFILE_ERRNO");
        errno = error ? (int)error : EOPNOTSUPP;
        return 1;
    }
    return 0;
}

static int swapped;

/* Renames SHIM_SWAP_WITH over path when this is the first open of SHIM_SWAP_PATH and the
 * moment (before or after the open) is SHIM_SWAP_WHEN's. */
static void swapAt(const char* path, const char* moment) {
    const char* target = getenv("SHIM_SWAP_PATH");
    const char* other = getenv("SHIM_SWAP_WITH");
    const char* when = getenv("SHIM_SWAP_WHEN");
    if (swapped || !target || !other || !when || strcmp(path, target) != 0) return;
    if (strcmp(moment, "after") == 0) swapped = 1;  /* the open is over either way */
    if (strcmp(when, moment) != 0) return;
    swapped = 1;
    if (rename(other, path) != 0) perror("fault shim: rename");
}

#define OPEN_WRAPPER(NAME, ...)                                                 \
    int NAME(__VA_ARGS__, int flags, ...) {                                     \
        static int (*real)(__VA_ARGS__, int, ...);                              \
        if (!real) real = next(#NAME);                                          \
        mode_t mode = 0;                                                        \
        if (flags & (O_CREAT | __O_TMPFILE)) {                                  \
            va_list args;                                                       \
            va_start(args, flags);                                              \
            mode = va_arg(args, mode_t);                                        \
            va_end(args);                                                       \
        }                                                                       \
        if (refusedTmpfile(flags)) return -1;                                   \
        swapAt(path, "before");                                                 \
        int fd = real(OPEN_ARGUMENTS, flags, mode);                             \
        swapAt(path, "after");                                                  \
        return fd;                                                              \
    }

#define OPEN_ARGUMENTS path
OPEN_WRAPPER(open, const char* path)
OPEN_WRAPPER(open64, const char* path)
#undef OPEN_ARGUMENTS
#define OPEN_ARGUMENTS folder, path
OPEN_WRAPPER(openat, int folder, const char* path)
OPEN_WRAPPER(openat64, int folder, const char* path)
#undef OPEN_ARGUMENTS

__attribute__((destructor)) static void reportCounts(void) {
    const char* path = getenv("SHIM_COUNTS");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "writes %ld\nfsyncs %ld\ncloses %ld\npreads %ld\n", writes, fsyncs, closes, preads);
    fclose(f);
}

/* CFITSIO's process (tools/quorril-fits/describing/UnitsProcess.cpp) alone opens a file
 * by its /proc/self/fd name, so these reach it and nothing else:
 *   SHIM_CFITSIO_STALL=1      that open waits for ever: CFITSIO hung on a file
 *   SHIM_CFITSIO_GREEDY=BYTES that open first takes BYTES of memory, 64 MiB at a time,
 *                             each touched; when one is refused it ends the process with
 *                             SIGABRT (CFITSIO allocating without end), else it gives them
 *                             back and opens */
static void cfitsioOpens(const char* path) {
    if (strncmp(path, "/proc/self/fd/", 14) != 0) return;
    if (setting("SHIM_CFITSIO_STALL")) stallForEver();
    long long greedy = atoll(getenv("SHIM_CFITSIO_GREEDY") ? getenv("SHIM_CFITSIO_GREEDY") : "0");
    enum { PIECE = 64 << 20 };
    void* taken[256];
    int count = 0;
    for (long long held = 0; held < greedy && count < 256; held += PIECE) {
        void* piece = malloc(PIECE);
        if (!piece) abort();
        memset(piece, 1, PIECE);
        taken[count++] = piece;
    }
    while (count > 0) free(taken[--count]);
}

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) next("fopen");
    cfitsioOpens(path);
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) next("fopen64");
    cfitsioOpens(path);
    return real(path, mode);
}
