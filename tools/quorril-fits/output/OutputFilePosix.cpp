#include "output/OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "FileKind.h"
#include "FileTypePosix.h"
#include "HostError.h"
#include "ProcFd.h"
#include "output/Interruption.h"

namespace {

// Names that EEXIST sends back: with 64 random bits a name, never more than one or two.
const int NAMES_TRIED = 100;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 64 bits that nobody can guess, from the system; where it gives none, from the clock and
// the process, which the O_EXCL create and its retries still keep safe from collisions.
uint64_t randomBits() {
    uint64_t bits;
    if (getrandom(&bits, sizeof bits, 0) == (ssize_t)sizeof bits) return bits;
    static uint64_t counter;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return ((uint64_t)now.tv_nsec << 20) ^ (uint64_t)now.tv_sec ^ ((uint64_t)getpid() << 40) ^
           ++counter * 0x9E3779B97F4A7C15ull;
}

}  // namespace

void requireSeparateOutput(const std::string& input, const std::string& output,
                           const std::string& instead) {
    OutputTarget target = findOutputTarget(output, instead);
    if (!target.exists) return;  // a new file
    struct stat in, out;
    if (stat(target.path.c_str(), &out) == 0 && stat(input.c_str(), &in) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw HostError(EXIT_USAGE, output + " is the input file; quorril-fits never writes over "
                                             "its input");
    }
    // The new file is renamed over the old, which needs no right on the old file itself;
    // like cp, replace only a file that this user may write (so root replaces any).
    if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
        throw HostError(EXIT_REFUSED, output + " exists and cannot be written: " +
                                          strerror(errno) + "; it is left as it was");
    }
    // In a sticky folder only the file's owner, the folder's or root may rename over it:
    // said now rather than after the whole conversion.
    std::string folder = folderOf(target.path);
    struct stat where;
    uid_t self = geteuid();
    if (stat(folder.empty() ? "." : folder.c_str(), &where) == 0 && (where.st_mode & S_ISVTX) &&
        self != 0 && target.owner != self && where.st_uid != self) {
        throw HostError(EXIT_REFUSED, output + " exists and cannot be written: it belongs to "
                                               "another user in a sticky folder, where only its "
                                               "owner replaces it; it is left as it was");
    }
}

OutputFile::OutputFile(const std::string& name, Existing existing)
    : outName(name), keepsExisting(existing == Existing::Kept) {
    // A name that must stay free is not followed even as a link: anything there stops it.
    struct stat s;
    if (keepsExisting && lstat(name.c_str(), &s) == 0) fail(strerror(EEXIST));
    target = findOutputTarget(name);
    folderPath = folderOf(target.path);
    base = baseOf(target.path);
    folder = open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) throw HostError(EXIT_REFUSED, outName + " cannot be created: " + strerror(errno));
    longestName = fpathconf(folder, _PC_NAME_MAX);
    try {
        makeScratch();
    } catch (...) {
        close(folder);
        throw;
    }
    interruptionSpares(outName);
}

OutputFile::~OutputFile() {
    // The handler and this clean-up never both remove the scratch file.
    InterruptionsHeld held;
    if (descriptor >= 0) close(descriptor);
    if (!committed && !scratch.empty()) unlinkat(folder, scratch.c_str(), 0);
    interruptionRemoves(-1, "");
    interruptionSpares("");
    close(folder);
}

void OutputFile::makeScratch() {
    if (!makeUnnamedScratch()) makeNamedScratch();
    std::string self = procFdName(descriptor);
    struct stat viaSelf, direct;
    bool selfWorks = stat(self.c_str(), &viaSelf) == 0 && fstat(descriptor, &direct) == 0 &&
                     viaSelf.st_ino == direct.st_ino && viaSelf.st_dev == direct.st_dev;
    kernelPath = kernelNameOf(selfWorks ? self : folderPath + scratch);
}

// A file created readable and writable by all less the umask, as the kernel and cp create
// a new file; only the owner's while it may hold what an older OUT kept private.
bool OutputFile::makeUnnamedScratch() {
    mode_t mode = target.exists ? 0600 : 0666;
    descriptor = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (descriptor < 0) {
        // Systems and filesystems without unnamed files say so in one of these ways.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
        throw HostError(EXIT_REFUSED, outName + " cannot be created: " + strerror(errno));
    }
    // Naming it later goes through /proc; without it, a named file from the start.
    struct stat s;
    if (stat(procFdName(descriptor).c_str(), &s) != 0) {
        close(descriptor);
        descriptor = -1;
        return false;
    }
    return true;
}

void OutputFile::makeNamedScratch() {
    mode_t mode = target.exists ? 0600 : 0666;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        scratch = scratchNameBeside(base, longestName, randomBits());
        // Registered first: an interrupt right after the create still removes it.
        interruptionRemoves(folder, scratch);
        descriptor = openat(folder, scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && (errno != EEXIST || attempt == NAMES_TRIED)) {
            int error = errno;
            interruptionRemoves(-1, "");
            scratch.clear();
            throw HostError(EXIT_REFUSED, outName + " cannot be created: " + strerror(error));
        }
    }
}

void OutputFile::keepAttributes() {
    if (!target.exists) return;
    // The owner first: a change of owner clears the set-user and set-group bits.
    if (geteuid() == 0) {
        if (fchown(descriptor, target.owner, target.group) != 0) fail(strerror(errno));
    } else if (fchown(descriptor, (uid_t)-1, target.group) != 0) {
        // Not a member of the older file's group: the new file keeps this user's group.
    }
    if (fchmod(descriptor, target.mode) != 0) fail(strerror(errno));
}

void OutputFile::nameUnnamedScratch() {
    for (int attempt = 0;; ++attempt) {
        std::string name = scratchNameBeside(base, longestName, randomBits());
        interruptionRemoves(folder, name);
        if (linkat(AT_FDCWD, procFdName(descriptor).c_str(), folder, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            scratch = name;
            return;
        }
        if (errno != EEXIST || attempt == NAMES_TRIED) {
            int error = errno;
            interruptionRemoves(-1, "");
            fail(strerror(error));
        }
    }
}

// A device, FIFO or socket that took OUT's place since the run began is never replaced.
void OutputFile::refuseWhatTookItsPlace() {
    struct stat s;
    if (fstatat(folder, base.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISREG(s.st_mode) || S_ISLNK(s.st_mode) || S_ISDIR(s.st_mode)) return;
    fail(target.path + " has become " + fileKindOf(fileTypeOfMode(s.st_mode)) +
         ", which quorril-fits never replaces");
}

// Renamed over OUT; or, when an existing file must be kept, given OUT's name only where
// none exists (a file that appeared since the start is left alone). The interrupt signals
// wait meanwhile, so that what an interrupt says is true of OUT whenever it comes.
void OutputFile::putInPlace() {
    refuseWhatTookItsPlace();
    InterruptionsHeld held;
    if (!keepsExisting) {
        if (renameat(folder, scratch.c_str(), folder, base.c_str()) != 0) fail(strerror(errno));
    } else if (renameat2(folder, scratch.c_str(), folder, base.c_str(), RENAME_NOREPLACE) != 0) {
        // Filesystems that cannot rename so say EINVAL; a hard link refuses an existing name too.
        if (errno != EINVAL && errno != ENOSYS) fail(strerror(errno));
        if (linkat(folder, scratch.c_str(), folder, base.c_str(), 0) != 0) fail(strerror(errno));
        unlinkat(folder, scratch.c_str(), 0);
    }
    committed = true;
    interruptionRemoves(-1, "");
    interruptionSpares("");
}

void OutputFile::storeFolder() {
    // Some filesystems cannot store a folder on demand (EINVAL); they need not.
    if (fsync(folder) == 0 || errno == EINVAL) return;
    throw HostError(EXIT_REFUSED, outName + " was written, but its folder could not be stored: " +
                                      strerror(errno) + "; after a system crash it may be lost");
}

void OutputFile::commit(int64_t expectedSize) {
    storeWhole(expectedSize);
    keepAttributes();
    if (scratch.empty()) nameUnnamedScratch();
    int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) fail(strerror(errno));
    putInPlace();
    storeFolder();
}
