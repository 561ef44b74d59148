#include "output/StandardOutput.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

bool outputClosed;  // the program started without standard output

}  // namespace

void holdStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
        if (stream == 1) outputClosed = true;
        // The lowest free number: this one, as those below it are taken.
        int fd = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (fd >= 0 && fd != stream) close(fd);
    }
}

StandardOutput::StandardOutput(const InputFile& input) {
    struct stat out, in;
    if (outputClosed || fstat(1, &out) != 0) {
        throw HostError(EXIT_REFUSED, "standard output cannot be written: it is closed");
    }
    if (isatty(1)) {
        throw HostError(EXIT_USAGE, "standard output is a terminal, and a picture is no text to "
                                    "show there; send it to a file (> OUT) or a program (| ...)");
    }
    if (fstat(input.fd, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw HostError(EXIT_USAGE, "standard output is the input file; quorril-fits never writes "
                                    "over its input");
    }
    regularFile = S_ISREG(out.st_mode);
    // A closed pipe is then a write that fails with EPIPE, reported as any failed write.
    signal(SIGPIPE, SIG_IGN);
}

void StandardOutput::commit(int64_t size) {
    (void)size;  // every byte was counted as the writes took it
    // A pipe or a device has nothing to store; a file is stored like any OUT.
    if (regularFile && fsync(1) != 0) fail(strerror(errno));
}

void StandardOutput::fail(const std::string& why) const {
    std::string reason = why == strerror(EPIPE) ? why + " (the program reading it ended)" : why;
    throw HostError(EXIT_REFUSED, "standard output cannot be written: " + reason +
                                      "; what it took is not a whole picture");
}
