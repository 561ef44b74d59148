// Names on Windows: the host keeps every name in UTF-8, Win32 takes UTF-16; and a path's
// folders end in '/' or '\', or in the drive's ':'.
#pragma once

#include <string>

std::wstring wideName(const std::string& utf8);
std::string utf8Name(const wchar_t* wide);

// The folder of a path with its final separator, empty for the current folder; and the name
// in it.
inline std::string folderOfPath(const std::string& path) {
    size_t end = path.find_last_of("/\\:");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}
inline std::string nameInFolder(const std::string& path) {
    size_t end = path.find_last_of("/\\:");
    return end == std::string::npos ? path : path.substr(end + 1);
}
