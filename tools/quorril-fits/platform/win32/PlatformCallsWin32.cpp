// The calls of PlatformCalls.h on Windows: Win32 and the C library's wide calls, names in
// UTF-16. Files are never inherited by a process this one starts and are always binary;
// a file's identity is its volume's serial number and its index on the volume; no name is
// ever a symbolic link.
#include "PlatformCalls.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/win32/SystemErrors.h"
#include "platform/win32/WideNames.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID into, ULONG count);  // RtlGenRandom

namespace {

// Win32 reads and writes at most this much in one call.
const size_t LARGEST_CALL = 0x40000000u;

HANDLE handleOf(int fd) { return (HANDLE)_get_osfhandle(fd); }

DWORD callSize(size_t count) { return count > LARGEST_CALL ? (DWORD)LARGEST_CALL : (DWORD)count; }

FileType typeOf(unsigned short mode) {
    switch (mode & _S_IFMT) {
    case _S_IFREG: return FileType::Regular;
    case _S_IFDIR: return FileType::Folder;
    case _S_IFCHR: return FileType::CharacterDevice;
    case _S_IFIFO: return FileType::Fifo;
    default: return FileType::Other;
    }
}

void fill(const struct _stat64& crt, FileFacts* facts) {
    *facts = FileFacts();
    facts->type = typeOf(crt.st_mode);
    facts->size = crt.st_size;
}

void identify(HANDLE h, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
        facts->device = info.dwVolumeSerialNumber;
        facts->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    }
}

// The C library finds no folder named with a final slash ("dir/"): the name without it.
std::wstring withoutFinalSlash(const std::string& path) {
    std::string given = path;
    while (given.size() > 1 && (given.back() == '/' || given.back() == '\\') &&
           given[given.size() - 2] != ':') {
        given.pop_back();
    }
    return wideName(given);
}

// A positioned read or write of Win32 names its offset in an OVERLAPPED record.
OVERLAPPED overlappedAt(int64_t offset) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)((uint64_t)offset & 0xffffffffu);
    at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    return at;
}

}  // namespace

int factsOfName(const std::string& name, FileFacts* facts) {
    std::wstring wide = withoutFinalSlash(name);
    struct _stat64 crt;
    if (_wstat64(wide.c_str(), &crt) != 0) return -1;
    fill(crt, facts);
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        identify(h, facts);
        CloseHandle(h);
    }
    return 0;
}

int factsOfNameItself(const std::string& name, FileFacts* facts) {
    return factsOfName(name, facts);
}

int factsOfOpenFile(int fd, FileFacts* facts) {
    struct _stat64 crt;
    if (_fstat64(fd, &crt) != 0) return -1;
    fill(crt, facts);
    if (facts->type == FileType::Regular) identify(handleOf(fd), facts);
    return 0;
}

bool nameTaken(const std::string& name) {
    FileFacts facts;
    return factsOfName(name, &facts) == 0;
}

bool nameExists(const std::string& name) {
    return _waccess(withoutFinalSlash(name).c_str(), 0) == 0;
}

// The C library knows no right to enter a folder: one that exists may be entered.
bool mayWriteInFolder(const std::string& folder) {
    return _waccess(withoutFinalSlash(folder).c_str(), 2) == 0;
}

int openForReading(const std::string& name) {
    return _wsopen(wideName(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO);
}

std::string nameOfOpenFile(int fd) {
    (void)fd;
    return std::string();
}

int closeFile(int fd) { return _close(fd); }

int64_t readFileAt(int fd, void* into, size_t count, int64_t offset) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at = overlappedAt(offset);
    DWORD got = 0;
    if (!ReadFile(h, into, callSize(count), &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        return failedWithLastError();
    }
    return got;
}

int64_t writeFileAt(int fd, const void* bytes, size_t count, int64_t offset) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at = overlappedAt(offset);
    DWORD put = 0;
    if (!WriteFile(h, bytes, callSize(count), &put, &at)) return failedWithLastError();
    return put;
}

int64_t readFileNext(int fd, void* into, size_t count) { return _read(fd, into, callSize(count)); }

int64_t writeFileNext(int fd, const void* bytes, size_t count) {
    int n = _write(fd, bytes, callSize(count));
    // The C library says EINVAL of a pipe whose reader has gone; Linux says EPIPE.
    if (n < 0 && errno == EINVAL && GetFileType(handleOf(fd)) == FILE_TYPE_PIPE) errno = EPIPE;
    return n;
}

int rewindFile(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0 ? 0 : -1; }

// Files and pipes here block: a write never finds one full and refusing.
bool waitUntilWritable(int fd) {
    (void)fd;
    return false;
}

int storeFile(int fd) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (FlushFileBuffers(h)) return 0;
    DWORD error = GetLastError();
    // A device that keeps nothing: as Linux says of what it cannot store.
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ? EINVAL
                                                                            : errnoOfError(error);
    return -1;
}

bool isTerminal(int fd) { return _isatty(fd) != 0; }

bool descriptorOpen(int fd) { return handleOf(fd) != INVALID_HANDLE_VALUE; }

int openNothing() { return _wsopen(L"NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO); }

// A write to a pipe whose reader has gone fails here already; no signal ends the program.
void letClosedPipesFailWrites() {}

int createFolder(const std::string& path) { return _wmkdir(wideName(path).c_str()); }

int deleteFolder(const std::string& path) { return _wrmdir(wideName(path).c_str()); }

// The file system stores a folder's entries itself; no call stores them on demand.
int storeFolderOf(const std::string& path) {
    (void)path;
    return 0;
}

// A file of a random name, which the system removes when it is closed or when the program
// ends in any way (_O_TEMPORARY).
int openSpillFile(const std::string& folder) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t v;
        if (!SystemFunction036(&v, sizeof v)) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            v = ((uint64_t)GetCurrentProcessId() << 32) ^ (uint64_t)now.QuadPart ^
                ((uint64_t)attempt * 0x9e3779b97f4a7c15ull);
        }
        std::string name = folder + "/quorril-fits-spill-";
        for (int i = 0; i < 6; ++i, v /= 36) name += letters[v % 36];
        int fd = _wsopen(wideName(name).c_str(),
                         _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY,
                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string programPath() {
    static wchar_t wide[32768];
    DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    if (n == 0 || n >= sizeof wide / sizeof wide[0]) return std::string();
    std::string self = utf8Name(wide);
    for (char& c : self) {
        if (c == '\\') c = '/';
    }
    return self;
}

int processorsAllowed() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return __builtin_popcount((unsigned)process);
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int)info.dwNumberOfProcessors;
}
