#include "output/NewFolders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stores the entries of the folder that holds `path`.
int storeParent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Some filesystems cannot store a folder on demand (EINVAL); they need not.
    int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    close(fd);
    return error;
}

}  // namespace

int makeFolders(const std::string& folder, std::vector<std::string>* made, std::string* failedAt) {
    made->clear();
    size_t end = 0;
    while (end < folder.size()) {
        end = folder.find('/', end + 1);
        if (end == std::string::npos) end = folder.size();
        std::string path = folder.substr(0, end);
        if (path.empty() || path.back() == '/') continue;  // the root, or a doubled slash
        *failedAt = path;
        if (mkdir(path.c_str(), 0777) == 0) {
            made->push_back(path);
            if (int error = storeParent(path)) return error;
            continue;
        }
        int error = errno;
        struct stat s;
        // One that exists already, or that another program made just now, is used as it is.
        if (error == EEXIST && stat(path.c_str(), &s) == 0) {
            if (!S_ISDIR(s.st_mode)) return ENOTDIR;
            continue;
        }
        return error;
    }
    return 0;
}

void removeFolders(const std::vector<std::string>& made) {
    for (size_t k = made.size(); k-- > 0;) {
        if (rmdir(made[k].c_str()) != 0) return;
        storeParent(made[k]);
    }
}
