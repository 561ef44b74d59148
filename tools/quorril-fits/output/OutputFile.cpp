#include "output/OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

// The scratch file that an interrupt must remove; the handler may only read plain memory.
char pendingScratch[4096];

void removeScratchAndStop(int signal) {
    if (pendingScratch[0]) unlink(pendingScratch);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void watchInterrupts(const std::string& scratch) {
    if (scratch.size() >= sizeof pendingScratch) return;
    memcpy(pendingScratch, scratch.c_str(), scratch.size() + 1);
    signal(SIGINT, removeScratchAndStop);
    signal(SIGTERM, removeScratchAndStop);
    signal(SIGHUP, removeScratchAndStop);
}

void forgetInterrupts() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    pendingScratch[0] = 0;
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

OutputFile::OutputFile(const std::string& finalPath) : finalPath(finalPath) {
    size_t slash = finalPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    scratch = folder + "." + name + ".quorril-fits-" + std::to_string((long)getpid());
    watchInterrupts(scratch);
}

OutputFile::~OutputFile() {
    if (!committed) unlink(scratch.c_str());
    forgetInterrupts();
}

void OutputFile::commit() {
    if (rename(scratch.c_str(), finalPath.c_str()) != 0) {
        throw HostError(EXIT_REFUSED, finalPath + " cannot be written: " + strerror(errno));
    }
    committed = true;
}
