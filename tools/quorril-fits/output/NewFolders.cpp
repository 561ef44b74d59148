#include "output/NewFolders.h"

#include <errno.h>

#include "PlatformCalls.h"

int makeFolders(const std::string& folder, std::vector<std::string>* made, std::string* failedAt) {
    made->clear();
    size_t end = 0;
    while (end < folder.size()) {
        end = folder.find('/', end + 1);
        if (end == std::string::npos) end = folder.size();
        std::string path = folder.substr(0, end);
        if (path.empty() || path.back() == '/') continue;  // the root, or a doubled slash
        *failedAt = path;
        if (createFolder(path) == 0) {
            made->push_back(path);
            if (int error = storeFolderOf(path)) return error;
            continue;
        }
        int error = errno;
        FileFacts s;
        // One that exists already, or that another program made just now, is used as it is.
        if (error == EEXIST && factsOfName(path, &s) == 0) {
            if (s.type != FileType::Folder) return ENOTDIR;
            continue;
        }
        return error;
    }
    return 0;
}

void removeFolders(const std::vector<std::string>& made) {
    for (size_t k = made.size(); k-- > 0;) {
        if (deleteFolder(made[k]) != 0) return;
        storeFolderOf(made[k]);
    }
}
