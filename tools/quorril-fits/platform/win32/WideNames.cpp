/*
 * Converts names between UTF-8 and UTF-16 in two calls, one to measure and one to fill; a failed
 * measurement gives an empty name.
 */
#include "platform/win32/WideNames.h"

#include <windows.h>

std::wstring wideName(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
    return wide;
}

std::string utf8Name(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    // n counts the terminating zero, which the string must not keep.
    utf8.resize((size_t)n - 1);
    return utf8;
}
