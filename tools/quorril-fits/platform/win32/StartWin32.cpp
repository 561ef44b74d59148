// The program's start on Windows (wmain, -municode): the UTF-16 command line becomes UTF-8
// arguments, as the host keeps every name; standard output takes bytes untranslated (a
// picture, or lines ending in \n as on Linux); and scratch files of rows go into the
// user's folder for temporary files when TMPDIR names none.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/win32/WideNames.h"
#include "start/HostMain.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8Name(argv[i]));
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    const char* tmpdir = getenv("TMPDIR");
    if (!tmpdir || !*tmpdir) {
        wchar_t folder[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, folder);
        if (n > 0 && n <= MAX_PATH) {
            std::string utf8 = utf8Name(folder);
            while (utf8.size() > 3 && (utf8.back() == '\\' || utf8.back() == '/')) utf8.pop_back();
            SetEnvironmentVariableW(L"TMPDIR", wideName(utf8).c_str());
            _putenv_s("TMPDIR", utf8.c_str());
        }
    }
    return hostMain(argc, pointers.data());
}
