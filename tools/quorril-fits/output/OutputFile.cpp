#include "output/OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"
#include "ProcFd.h"
#include "output/Interruption.h"

namespace {

// As the system counts them for a path (MAXSYMLINKS).
const int LINKS_FOLLOWED = 40;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void requireSeparateOutput(const std::string& input, const std::string& output) {
    struct stat in, out;
    if (stat(output.c_str(), &out) != 0) return;  // a new file
    if (S_ISDIR(out.st_mode)) {
        throw HostError(EXIT_USAGE, output + " is a folder; give the name of the file to write");
    }
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw HostError(EXIT_USAGE, output + " is the input file; quorril-fits never writes over "
                                             "its input");
    }
    // The new file is renamed over the old, which needs no right on the old file itself;
    // like cp, replace only a file that this user may write (so root replaces any).
    if (faccessat(AT_FDCWD, output.c_str(), W_OK, AT_EACCESS) != 0) {
        throw HostError(EXIT_REFUSED, output + " exists and cannot be written: " +
                                          strerror(errno) + "; it is left as it was");
    }
}

OutputFile::OutputFile(const std::string& name, Existing existing)
    : outName(name), target(name), keepsExisting(existing == Existing::Kept) {
    // A symbolic link is written through, to the file it leads to, as cp writes.
    for (int followed = 0;; ++followed) {
        struct stat s;
        if (lstat(target.c_str(), &s) != 0) {
            if (errno != ENOENT) fail(strerror(errno));
            if (followed > 0) {
                // cp will not write through a link that leads nowhere; neither does this.
                fail("it is a symbolic link to " + target + ", which does not exist");
            }
            break;
        }
        if (!S_ISLNK(s.st_mode)) {
            existed = true;
            oldMode = s.st_mode & 07777;
            oldOwner = s.st_uid;
            oldGroup = s.st_gid;
            break;
        }
        if (followed == LINKS_FOLLOWED) fail(strerror(ELOOP));
        char link[PATH_MAX];
        ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) fail(strerror(errno));
        link[n] = 0;
        target = link[0] == '/' ? std::string(link) : folderOf(target) + link;
    }
    folder = folderOf(target);
    makeScratch();
    interruptionSpares(outName);
}

OutputFile::~OutputFile() {
    if (descriptor >= 0) close(descriptor);
    if (!committed && !scratch.empty()) unlink(scratch.c_str());
    interruptionRemoves("");
    interruptionSpares("");
}

void OutputFile::makeScratch() {
    if (!makeUnnamedScratch()) makeNamedScratch();
    std::string self = procFdName(descriptor);
    struct stat viaSelf, direct;
    bool selfWorks = stat(self.c_str(), &viaSelf) == 0 && fstat(descriptor, &direct) == 0 &&
                     viaSelf.st_ino == direct.st_ino && viaSelf.st_dev == direct.st_dev;
    kernelPath = selfWorks ? self : scratch;
}

// A file created readable and writable by all less the umask, as the kernel and cp create
// a new file; only the owner's while it may hold what an older OUT kept private.
bool OutputFile::makeUnnamedScratch() {
    mode_t mode = existed ? 0600 : 0666;
    std::string where = folder.empty() ? std::string(".") : folder;
    descriptor = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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

std::string OutputFile::scratchName(int attempt) const {
    std::string stem =
        folder + "." + baseOf(target) + ".quorril-fits-" + std::to_string((long)getpid());
    return attempt ? stem + "-" + std::to_string(attempt) : stem;
}

void OutputFile::makeNamedScratch() {
    mode_t mode = existed ? 0600 : 0666;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        scratch = scratchName(attempt);
        // Registered first: an interrupt right after the create still removes it.
        interruptionRemoves(scratch);
        descriptor = open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && (errno != EEXIST || attempt == 100)) {
            int error = errno;
            interruptionRemoves("");
            scratch.clear();
            throw HostError(EXIT_REFUSED, outName + " cannot be created: " + strerror(error));
        }
    }
}

std::string OutputFile::reasonForSize(int64_t expected, const std::string& fallback) {
    struct stat s;
    if (fstat(descriptor, &s) != 0) return strerror(errno);
    if ((int64_t)s.st_size >= expected) return fallback;
    // The bytes that are missing, written again where they belong, fail as they failed.
    static const uint8_t zeros[65536] = {0};
    int64_t missing = expected - (int64_t)s.st_size;
    size_t count = missing < (int64_t)sizeof zeros ? (size_t)missing : sizeof zeros;
    ssize_t n = pwrite(descriptor, zeros, count, s.st_size);
    if (n < 0) return strerror(errno);
    if (n == 0) return strerror(ENOSPC);
    return fallback;
}

void OutputFile::keepOwnerAndMode() {
    if (!existed) return;
    // The owner first: a change of owner clears the set-user and set-group bits.
    if (geteuid() == 0) {
        if (fchown(descriptor, oldOwner, oldGroup) != 0) fail(strerror(errno));
    } else if (fchown(descriptor, (uid_t)-1, oldGroup) != 0) {
        // Not a member of the older file's group: the new file keeps this user's group.
    }
    if (fchmod(descriptor, oldMode) != 0) fail(strerror(errno));
}

void OutputFile::nameUnnamedScratch() {
    for (int attempt = 0;; ++attempt) {
        std::string name = scratchName(attempt);
        interruptionRemoves(name);
        if (linkat(AT_FDCWD, procFdName(descriptor).c_str(), AT_FDCWD, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            scratch = name;
            return;
        }
        if (errno != EEXIST || attempt == 100) {
            int error = errno;
            interruptionRemoves("");
            fail(strerror(error));
        }
    }
}

// Renamed over OUT; or, when an existing file must be kept, given OUT's name only where
// none exists (a file that appeared since the start is left alone).
void OutputFile::putInPlace() {
    if (!keepsExisting) {
        if (rename(scratch.c_str(), target.c_str()) != 0) fail(strerror(errno));
        return;
    }
    if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // Filesystems that cannot rename so say EINVAL; a hard link refuses an existing name too.
    if (errno != EINVAL && errno != ENOSYS) fail(strerror(errno));
    if (link(scratch.c_str(), target.c_str()) != 0) fail(strerror(errno));
    unlink(scratch.c_str());
}

void OutputFile::storeFolder() {
    std::string where = folder.empty() ? std::string(".") : folder;
    int fd = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        // Some filesystems cannot store a folder on demand (EINVAL); they need not.
        if (fsync(fd) != 0 && errno != EINVAL) error = errno;
        close(fd);
    }
    if (error) {
        throw HostError(EXIT_REFUSED, outName + " was written, but its folder could not be "
                                                "stored: " + strerror(error) +
                                                "; after a system crash it may be lost");
    }
}

void OutputFile::commit(int64_t expectedSize) {
    if (fsync(descriptor) != 0) fail(strerror(errno));
    struct stat s;
    if (fstat(descriptor, &s) != 0) fail(strerror(errno));
    if ((int64_t)s.st_size != expectedSize) {
        fail(reasonForSize(expectedSize, "it holds " + std::to_string((long long)s.st_size) +
                                             " of the " + std::to_string((long long)expectedSize) +
                                             " bytes written"));
    }
    keepOwnerAndMode();
    if (scratch.empty()) nameUnnamedScratch();
    int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) fail(strerror(errno));
    putInPlace();
    committed = true;
    interruptionRemoves("");
    interruptionSpares("");
    storeFolder();
}

void OutputFile::fail(const std::string& why) const {
    throw HostError(EXIT_REFUSED, outName + " cannot be written: " + why +
                                      (existed ? "; the older " + outName + " is left as it was"
                                               : std::string()));
}
