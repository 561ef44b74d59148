// What OUT leads to on Windows, where no name is a link: OUT itself, a regular file that a
// run replaces, or a name that is free.
#include "output/OutputTarget.h"

#include <errno.h>
#include <string.h>

#include "FileKind.h"
#include "HostError.h"
#include "PlatformCalls.h"
#include "platform/win32/WideNames.h"

namespace {

std::string named(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// A folder as a message names it: without its final separator, unless it is a root.
std::string shown(const std::string& folder) {
    std::string name = named(folder);
    bool root = name.size() == 1 || (name.size() >= 2 && name[name.size() - 2] == ':');
    return !root && (name.back() == '/' || name.back() == '\\') ? name.substr(0, name.size() - 1)
                                                                : name;
}

[[noreturn]] void cannotWrite(const std::string& name, const std::string& why) {
    throw HostError(EXIT_REFUSED, name + " cannot be written: " + why);
}

}  // namespace

std::string newNameProblem(const std::string& name) {
    FileFacts s;
    if (factsOfName(name, &s) == 0) return "";
    if (errno != ENOENT) return strerror(errno);
    std::string folder = folderOfPath(name);
    if (factsOfName(named(folder), &s) != 0) {
        if (errno != ENOENT) return strerror(errno);
        return "there is no folder " + shown(folder);
    }
    if (s.type != FileType::Folder) return strerror(ENOTDIR);
    return "";
}

OutputTarget findOutputTarget(const std::string& name, const std::string& instead) {
    OutputTarget target;
    target.path = name;
    FileFacts s;
    if (factsOfName(name, &s) != 0) {
        if (errno != ENOENT) cannotWrite(name, strerror(errno));
        std::string problem = newNameProblem(name);
        if (!problem.empty()) cannotWrite(name, problem);
        return target;
    }
    if (s.type == FileType::Folder) {
        throw HostError(EXIT_USAGE, name + " is a folder; give the name of the file to write");
    }
    if (s.type != FileType::Regular) {
        cannotWrite(name, std::string("it is ") + fileKindOf(s.type) +
                              ", and quorril-fits writes "
                              "only regular files, which it replaces whole" +
                              (instead.empty() ? std::string() : "; " + instead));
    }
    target.exists = true;
    return target;
}
