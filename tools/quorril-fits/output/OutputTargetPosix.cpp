#include "output/OutputTarget.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileKind.h"
#include "FileTypePosix.h"
#include "HostError.h"

namespace {

// As the system counts them for a path (MAXSYMLINKS).
const int LINKS_FOLLOWED = 40;

// The folder of a path, with its final '/'; empty for the current folder.
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string named(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// A folder as a message names it: without its final '/', unless it is the root.
std::string shown(const std::string& folder) {
    std::string name = named(folder);
    return name.size() > 1 && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

[[noreturn]] void cannotWrite(const std::string& name, const std::string& why) {
    throw HostError(EXIT_REFUSED, name + " cannot be written: " + why);
}

// The protected_symlinks rule: in a sticky folder that every user may write, a link is
// followed only by its owner, or when it belongs to the folder's owner.
bool mayFollow(const struct stat& link, const struct stat& folder) {
    bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The path that the link at `path` leads to, checked against the rule above.
std::string followLink(const std::string& name, const std::string& path, const struct stat& link) {
    std::string folder = folderOf(path);
    struct stat where;
    if (stat(named(folder).c_str(), &where) != 0) cannotWrite(name, strerror(errno));
    if (!mayFollow(link, where)) {
        std::string which = path == name ? std::string("it is") : "it leads to " + path + ",";
        cannotWrite(name, which + " a symbolic link of another user (" +
                              std::to_string((long)link.st_uid) + ") in " + shown(folder) +
                              ", a sticky folder that every user may write; quorril-fits follows "
                              "such a link only when it is yours or the folder owner's");
    }
    char to[PATH_MAX];
    ssize_t n = readlink(path.c_str(), to, sizeof to);
    if (n < 0) cannotWrite(name, strerror(errno));
    if ((size_t)n == sizeof to) cannotWrite(name, strerror(ENAMETOOLONG));
    std::string leads(to, (size_t)n);
    return leads[0] == '/' ? leads : folder + leads;
}

}  // namespace

std::string newNameProblem(const std::string& name) {
    struct stat s;
    if (lstat(name.c_str(), &s) == 0) return "";
    if (errno != ENOENT) return strerror(errno);
    std::string folder = folderOf(name);
    if (stat(named(folder).c_str(), &s) != 0) {
        if (errno != ENOENT) return strerror(errno);
        return "there is no folder " + shown(folder);
    }
    if (!S_ISDIR(s.st_mode)) return strerror(ENOTDIR);
    return "";
}

OutputTarget findOutputTarget(const std::string& name, const std::string& instead) {
    OutputTarget target;
    target.path = name;
    for (int followed = 0;; ++followed) {
        struct stat s;
        if (lstat(target.path.c_str(), &s) != 0) {
            if (errno != ENOENT) cannotWrite(name, strerror(errno));
            if (followed > 0) {
                // cp will not write through a link that leads nowhere; neither does this.
                cannotWrite(name, "it is a symbolic link to " + target.path + ", which does not "
                                  "exist");
            }
            std::string problem = newNameProblem(target.path);
            if (!problem.empty()) cannotWrite(name, problem);
            return target;
        }
        if (S_ISLNK(s.st_mode)) {
            if (followed == LINKS_FOLLOWED) cannotWrite(name, strerror(ELOOP));
            target.path = followLink(name, target.path, s);
            continue;
        }
        if (S_ISDIR(s.st_mode)) {
            throw HostError(EXIT_USAGE, name + " is a folder; give the name of the file to write");
        }
        if (!S_ISREG(s.st_mode)) {
            std::string what = followed ? "it leads to " + target.path + ", " : std::string("it is ");
            cannotWrite(name, what + fileKindOf(fileTypeOfMode(s.st_mode)) +
                                  ", and quorril-fits writes only regular files, which it "
                                  "replaces whole" +
                                  (instead.empty() ? std::string() : "; " + instead));
        }
        target.exists = true;
        target.mode = s.st_mode & 07777;
        target.owner = s.st_uid;
        target.group = s.st_gid;
        return target;
    }
}
