// A folder for outputs, made with the folders above it when missing, as mkdir -p makes them.
#pragma once

#include <string>

// Makes `folder` and every missing folder above it (each readable, writable and searchable
// by all less the umask) and stores each new name in the folder that holds it (fsync), so
// that after a crash of the system the outputs put in it are found again. Sets *made when
// `folder` itself was made. Returns 0, else the errno of the step that failed, with the
// folder it failed on in *failedAt; folders made before that step are left, as mkdir -p
// leaves them.
int makeFolders(const std::string& folder, bool* made, std::string* failedAt);
