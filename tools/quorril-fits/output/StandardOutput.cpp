#include "output/StandardOutput.h"

#include <errno.h>
#include <string.h>

#include "HostError.h"
#include "PlatformCalls.h"

namespace {

bool outputClosed;  // the program started without standard output

}  // namespace

void holdStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (descriptorOpen(stream)) continue;
        if (stream == 1) outputClosed = true;
        // The lowest free number: this one, as those below it are taken.
        int fd = openNothing();
        if (fd >= 0 && fd != stream) closeFile(fd);
    }
}

StandardOutput::StandardOutput(const InputFile& input) {
    FileFacts out, in;
    if (outputClosed || factsOfOpenFile(1, &out) != 0) {
        throw HostError(EXIT_REFUSED, "standard output cannot be written: it is closed");
    }
    if (isTerminal(1)) {
        throw HostError(EXIT_USAGE, "standard output is a terminal, and a picture is no text to "
                                    "show there; send it to a file (> OUT) or a program (| ...)");
    }
    if (factsOfOpenFile(input.fd, &in) == 0 && sameFile(in, out)) {
        throw HostError(EXIT_USAGE, "standard output is the input file; quorril-fits never writes "
                                    "over its input");
    }
    regularFile = out.type == FileType::Regular;
    // A closed pipe is then a write that fails with EPIPE, reported as any failed write.
    letClosedPipesFailWrites();
}

void StandardOutput::commit(int64_t size) {
    (void)size;  // every byte was counted as the writes took it
    // A pipe or a device has nothing to store; a file is stored like any OUT.
    if (regularFile && storeFile(1) != 0) fail(strerror(errno));
}

void StandardOutput::fail(const std::string& why) const {
    std::string reason = why == strerror(EPIPE) ? why + " (the program reading it ended)" : why;
    throw HostError(EXIT_REFUSED, "standard output cannot be written: " + reason +
                                      "; what it took is not a whole picture");
}
