#include "input/InputFile.h"

#include <errno.h>
#include <string.h>

#include "FileKind.h"
#include "HostError.h"
#include "PlatformCalls.h"

namespace {

[[noreturn]] void cannotRead(const std::string& name, const std::string& why) {
    throw HostError(EXIT_REFUSED, name + " cannot be read: " + why);
}

std::string reasonOf(int error) {
    return error == ENOENT ? std::string("there is no such file") : std::string(strerror(error));
}

void requireRegular(const std::string& name, const FileFacts& s) {
    if (s.type == FileType::Folder) {
        throw HostError(EXIT_REFUSED, name + " is a folder, not a file");
    }
    if (s.type != FileType::Regular) {
        cannotRead(name, std::string("it is ") + fileKindOf(s.type) +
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
    if (fd >= 0) closeFile(fd);
}

bool InputFile::shrank() const {
    FileFacts s;
    return factsOfOpenFile(fd, &s) == 0 && s.size < size;
}

InputFile openInput(const std::string& name) {
    // Looked at before it is opened: opening a FIFO waits for a writer, a device may act.
    FileFacts s;
    if (factsOfName(name, &s) != 0) cannotRead(name, reasonOf(errno));
    requireRegular(name, s);
    // Without blocking in case the name was replaced by a FIFO since: the open then returns
    // at once.
    InputFile input;
    input.name = name;
    input.fd = openForReading(name);
    if (input.fd < 0) cannotRead(name, reasonOf(errno));
    if (factsOfOpenFile(input.fd, &s) != 0) cannotRead(name, strerror(errno));
    requireRegular(name, s);
    input.size = s.size;
    // The kernel opens files by name: the open file's own name gives it this very file.
    std::string self = nameOfOpenFile(input.fd);
    FileFacts same;
    bool selfWorks = !self.empty() && factsOfName(self, &same) == 0 && sameFile(same, s);
    input.kernelName = kernelNameOf(selfWorks ? self : name);
    return input;
}

std::string shortReadReason(const InputFile& input, const std::string& truncated) {
    return input.shrank() ? std::string("the file ended while it was read") : truncated;
}
