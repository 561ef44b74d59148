// The calls of PlatformCalls.h on Linux: the POSIX calls themselves.
#include "PlatformCalls.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "FileTypePosix.h"
#include "ProcFd.h"

namespace {

// The three lookups below call this only after their system call succeeded, so on failure the
// caller's facts keep what they held. Device and inode number together are what sameFile compares.
void fill(const struct stat& s, FileFacts* facts) {
    facts->type = fileTypeOfMode(s.st_mode);
    facts->size = (int64_t)s.st_size;
    facts->device = (uint64_t)s.st_dev;
    facts->index = (uint64_t)s.st_ino;
}

}  // namespace

int factsOfName(const std::string& name, FileFacts* facts) {
    struct stat s;
    if (stat(name.c_str(), &s) != 0) return -1;
    fill(s, facts);
    return 0;
}

int factsOfNameItself(const std::string& name, FileFacts* facts) {
    struct stat s;
    if (lstat(name.c_str(), &s) != 0) return -1;
    fill(s, facts);
    return 0;
}

int factsOfOpenFile(int fd, FileFacts* facts) {
    struct stat s;
    if (fstat(fd, &s) != 0) return -1;
    fill(s, facts);
    return 0;
}

bool nameTaken(const std::string& name) {
    struct stat s;
    return lstat(name.c_str(), &s) == 0;
}

// access follows links, so a link that leads nowhere gives false here and true from nameTaken.
bool nameExists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

bool mayWriteInFolder(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// O_NONBLOCK lets the open of a FIFO without a writer return at once; O_CLOEXEC keeps the
// descriptor out of programs started by exec.
int openForReading(const std::string& name) {
    return open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::string nameOfOpenFile(int fd) { return procFdName(fd); }

int closeFile(int fd) { return close(fd); }

int64_t readFileAt(int fd, void* into, size_t count, int64_t offset) {
    return pread(fd, into, count, (off_t)offset);
}

int64_t writeFileAt(int fd, const void* bytes, size_t count, int64_t offset) {
    return pwrite(fd, bytes, count, (off_t)offset);
}

int64_t readFileNext(int fd, void* into, size_t count) { return read(fd, into, count); }

int64_t writeFileNext(int fd, const void* bytes, size_t count) { return write(fd, bytes, count); }

int rewindFile(int fd) { return lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1; }

// Waits without a time limit. A signal (EINTR) also counts as true, and so does a descriptor in
// error, since poll returns for that too: the caller's next write then tells.
bool waitUntilWritable(int fd) {
    struct pollfd ready = {fd, POLLOUT, 0};
    return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

int storeFile(int fd) { return fsync(fd); }

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

int openNothing() { return open("/dev/null", O_RDONLY | O_NOCTTY); }

void letClosedPipesFailWrites() { signal(SIGPIPE, SIG_IGN); }

int createFolder(const std::string& path) { return mkdir(path.c_str(), 0777); }

int deleteFolder(const std::string& path) { return rmdir(path.c_str()); }

// The folder is cut from the path: 'a/b' gives 'a', 'b' gives '.', and '/b' gives '/', where
// cutting at the slash would leave an empty name.
int storeFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Some filesystems cannot store a folder on demand (EINVAL); they need not.
    int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    close(fd);
    return error;
}

// An unnamed file where the system makes one; else a named one, removed at once.
int openSpillFile(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // These codes say that the filesystem or kernel has no O_TMPFILE, an older kernel answering
    // EISDIR; another, such as EACCES, ends the attempt.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    std::string name = folder + "/quorril-fits-spill-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // zero byte.
    std::vector<char> path(name.begin(), name.end());
    path.push_back(0);
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(path.data());
    return fd;
}

// From the kernel's own link to it.
std::string programPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, (size_t)n) : std::string();
}

int processorsAllowed() {
    cpu_set_t set;
    // A cpu_set_t holds 1024 processors; where the kernel's mask is larger the call fails, and the
    // count of processors online is used.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (int)online : 0;
}
