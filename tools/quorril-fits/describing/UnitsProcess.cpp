#include "describing/UnitsProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "Retry.h"
#include "describing/UnitsWire.h"
#include "output/Interruption.h"

// The unpacked bytes of a gzip file (256 MiB at most), CFITSIO's reading of them and of
// tiles, with room to spare.
const int64_t CFITSIO_MEMORY = (int64_t)640 << 20;

namespace {

// The listing of a file of a million units is about 100 MB; more is no answer of ours.
const size_t LARGEST_ANSWER = 128u << 20;
// The child's exit code when it ran out of memory in the host's own code.
const int OUT_OF_MEMORY = 3;

int64_t nowMilliseconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The address space this process holds now, from /proc; 0 when it cannot be read.
int64_t addressSpaceNow() {
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    int read = fscanf(f, "%lu", &pages);
    fclose(f);
    return read == 1 ? (int64_t)pages * sysconf(_SC_PAGESIZE) : 0;
}

void limit(int resource, rlim_t value) {
    struct rlimit r;
    if (getrlimit(resource, &r) != 0) return;
    // Never above what the host was given.
    if (r.rlim_max != RLIM_INFINITY && value > r.rlim_max) value = r.rlim_max;
    r.rlim_cur = value;
    r.rlim_max = value;
    setrlimit(resource, &r);
}

// Standard input, output and error on /dev/null: CFITSIO reads none and writes to none of
// the host's; closed when /dev/null cannot be opened.
void quietStandardFiles() {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null < 0 || dup2(null, fd) < 0) close(fd);
    }
    if (null > 2) close(null);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = retryInterrupted(
            [&] { return write(fd, bytes.data() + done, bytes.size() - done); });
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

[[noreturn]] void runChild(int answer, pid_t parent, int seconds, const std::string& path,
                           bool ranges, int64_t maxRangeValues) {
    // Ends with the host however the host ends, and leaves interrupts to it: an interrupt
    // ends this process by its default action, and the host waits for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // A fault of CFITSIO ends it by its signal, whatever handler the host had.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                  SIGABRT}) {
        signal(s, SIG_DFL);
    }
    interruptionInChild();
    // The pipe above the standard files (it may be one of them when the host was started
    // without them), and nothing of the host's open files (an output, a batch's pipes) left
    // to CFITSIO.
    if (answer < 3) answer = fcntl(answer, F_DUPFD_CLOEXEC, 3);
    if (answer < 0) _exit(1);
    if (answer > 3) close_range(3, (unsigned)answer - 1, 0);
    close_range((unsigned)answer + 1, ~0u, 0);
    quietStandardFiles();
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_CPU, (rlim_t)seconds);
    int64_t held = addressSpaceNow();
    limit(RLIMIT_AS, (rlim_t)((held > 0 ? held : (int64_t)1 << 30) + CFITSIO_MEMORY));
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::string text;
    try {
        text = encodeUnits(readUnits(path, ranges, maxRangeValues));
    } catch (const std::bad_alloc&) {
        _exit(OUT_OF_MEMORY);
    }
    _exit(writeAll(answer, text) ? 0 : 1);
}

// What became of the child, in words after "CFITSIO ".
std::string howItEnded(int status, int seconds) {
    if (WIFSIGNALED(status)) {
        int s = WTERMSIG(status);
        if (s == SIGXCPU) {
            return "ran past its limit of " + std::to_string(seconds) + " s of processor time";
        }
        return "ended by signal " + std::to_string(s) + " (" + strsignal(s) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == OUT_OF_MEMORY) {
        return "ran out of memory within its limit of " + std::to_string(CFITSIO_MEMORY >> 20) +
               " MiB";
    }
    return "ended with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int cfitsioSeconds(int64_t fileSize) {
    // A few seconds for a small file, and one more for every 32 MiB to read.
    return 6 + (int)(fileSize / ((int64_t)32 << 20));
}

UnitList listUnits(const std::string& path, bool ranges, int64_t maxRangeValues) {
    UnitList list;
    struct stat s;
    int seconds = cfitsioSeconds(stat(path.c_str(), &s) == 0 ? (int64_t)s.st_size : 0);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        list.lost = std::string("could not be started: ") + strerror(errno);
        return list;
    }
    pid_t parent = getpid();
    pid_t child;
    int startError = 0;
    {
        // The child never runs the host's interrupt handler with the host's state, and the
        // host watches the child before an interrupt can come.
        InterruptionsHeld held;
        child = fork();
        startError = errno;
        if (child == 0) {
            close(ends[0]);
            runChild(ends[1], parent, seconds, path, ranges, maxRangeValues);
        }
        if (child > 0) interruptionWaitsFor(child);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        list.lost = std::string("could not be started: ") + strerror(startError);
        return list;
    }
    std::string answer;
    int64_t deadline = nowMilliseconds() + (int64_t)seconds * 1000;
    bool killed = false;
    for (;;) {
        int64_t left = deadline - nowMilliseconds();
        if (left <= 0) {
            list.lost = "ran past its time limit of " + std::to_string(seconds) + " s";
            killed = true;
            break;
        }
        struct pollfd ready = {ends[0], POLLIN, 0};
        int n = poll(&ready, 1, (int)std::min<int64_t>(left, 1000));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        char bytes[65536];
        ssize_t got = read(ends[0], bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        if (answer.size() + (size_t)got > LARGEST_ANSWER) {
            list.lost = "gave a listing larger than " + std::to_string(LARGEST_ANSWER >> 20) + " MiB";
            killed = true;
            break;
        }
        answer.append(bytes, (size_t)got);
    }
    close(ends[0]);
    if (killed) kill(child, SIGKILL);
    int status = 0;
    retryInterrupted([&] { return waitpid(child, &status, 0); });
    interruptionForgets(child);
    if (killed) return list;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        list.lost = howItEnded(status, seconds);
        return list;
    }
    if (!decodeUnits(answer, &list)) list.lost = "gave no whole listing";
    return list;
}
