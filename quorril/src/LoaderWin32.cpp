// Loads a filter DLL with LoadLibraryW and finds its operations by name.
#include <windows.h>

#include "quorril/Loader.h"

namespace quorril {

namespace {

// The path, given in UTF-8, as the wide string that LoadLibraryW takes, with backslashes
// (the build gives paths with forward slashes, which LoadLibrary does not promise to take).
std::wstring widePath(const std::string& path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    wide.resize((size_t)n - 1);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

}  // namespace

bool loadFilter(const std::string& path, FilterLibrary* library, std::string* error) {
    *library = FilterLibrary{};
    HMODULE module = LoadLibraryW(widePath(path).c_str());
    if (!module) {
        if (error) *error = path + ": LoadLibraryW failed, error " + std::to_string(GetLastError());
        return false;
    }
    FilterLibrary found{(void*)module, (FltInfoFn)(void*)GetProcAddress(module, "fltInfo"),
                        (FltLoadFn)(void*)GetProcAddress(module, "fltLoad"),
                        (FltSaveFn)(void*)GetProcAddress(module, "fltSave")};
    if (!found.info || !found.load || !found.save) {
        if (error) *error = path + " does not export fltInfo, fltLoad and fltSave";
        FreeLibrary(module);
        return false;
    }
    *library = found;
    return true;
}

void unloadFilter(FilterLibrary* library) {
    if (library->module) FreeLibrary((HMODULE)library->module);
    *library = FilterLibrary{};
}

}  // namespace quorril
