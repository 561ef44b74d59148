// A folder for outputs, made with the folders above it when missing, as mkdir -p makes them.
#pragma once

#include <string>
#include <vector>

// Makes `folder` and every missing folder above it (each readable, writable and searchable
// by all less the umask) and stores each new name in the folder that holds it (fsync), so
// that after a crash of the system the outputs put in it are found again. *made receives the
// folders made, the highest first; when there is any, `folder` is the last. Returns 0, else
// the errno of the step that failed, with the folder it failed on in *failedAt; folders made
// before that step are left, as mkdir -p leaves them.
int makeFolders(const std::string& folder, std::vector<std::string>* made, std::string* failedAt);

// Removes the folders that makeFolders made, the deepest first, each only while it is empty.
void removeFolders(const std::vector<std::string>& made);
