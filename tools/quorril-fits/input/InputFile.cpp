#include "input/InputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileKind.h"
#include "HostError.h"
#include "ProcFd.h"

namespace {

[[noreturn]] void cannotRead(const std::string& name, const std::string& why) {
    throw HostError(EXIT_REFUSED, name + " cannot be read: " + why);
}

std::string reasonOf(int error) {
    return error == ENOENT ? std::string("there is no such file") : std::string(strerror(error));
}

void requireRegular(const std::string& name, const struct stat& s) {
    if (S_ISDIR(s.st_mode)) throw HostError(EXIT_REFUSED, name + " is a folder, not a file");
    if (!S_ISREG(s.st_mode)) {
        cannotRead(name, std::string("it is ") + fileKindOf(s.st_mode) +
                             ", and quorril-fits reads regular files only");
    }
}

}  // namespace

InputFile::InputFile(InputFile&& other) noexcept
    : name(std::move(other.name)), fd(other.fd), kernelName(std::move(other.kernelName)),
      size(other.size) {
    other.fd = -1;
}

InputFile::~InputFile() {
    if (fd >= 0) close(fd);
}

bool InputFile::shrank() const {
    struct stat s;
    return fstat(fd, &s) == 0 && (int64_t)s.st_size < size;
}

InputFile openInput(const std::string& name) {
    // Looked at before it is opened: opening a FIFO waits for a writer, a device may act.
    struct stat s;
    if (stat(name.c_str(), &s) != 0) cannotRead(name, reasonOf(errno));
    requireRegular(name, s);
    // O_NONBLOCK in case the name was replaced by a FIFO since: the open then returns at once.
    InputFile input;
    input.name = name;
    input.fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input.fd < 0) cannotRead(name, reasonOf(errno));
    if (fstat(input.fd, &s) != 0) cannotRead(name, strerror(errno));
    requireRegular(name, s);
    input.size = (int64_t)s.st_size;
    // The kernel opens files by name: the open file's own name gives it this very file.
    std::string self = procFdName(input.fd);
    struct stat same;
    bool selfWorks = stat(self.c_str(), &same) == 0 && same.st_dev == s.st_dev &&
                     same.st_ino == s.st_ino;
    input.kernelName = kernelNameOf(selfWorks ? self : name);
    return input;
}

std::string shortReadReason(const InputFile& input, const std::string& truncated) {
    return input.shrank() ? std::string("the file ended while it was read") : truncated;
}
