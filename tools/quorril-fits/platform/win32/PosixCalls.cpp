// The POSIX calls of PosixCalls.h over Win32 and the C library's wide calls.
#include <windows.h>

#include <share.h>
#include <stdarg.h>

#include <map>
#include <mutex>
#include <string>

namespace {

// The C library's errno for a Win32 error of a file call.
int errnoOf(DWORD error) {
    // Anything not listed becomes EIO. fsync relies on the EINVAL given for ERROR_NOT_SUPPORTED,
    // so moving that case changes what fsync reports.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return EINVAL;
    default: return EIO;
    }
}

// The -1 it returns lets a caller set errno and fail in one statement: return
// failWith(GetLastError()). GetLastError has to be read before another Win32 call can replace its
// value.
int failWith(DWORD error) {
    errno = errnoOf(error);
    return -1;
}

HANDLE handleOf(int fd) { return (HANDLE)_get_osfhandle(fd); }

// The folders opened with O_DIRECTORY, by descriptor: their paths, with a final '/'.
std::mutex foldersLock;
// Guarded by foldersLock. quorril_open adds an entry, inFolder reads it and quorril_close erases
// it, so a folder's descriptor must be closed through quorril_close or its path stays behind under
// that number.
std::map<int, std::string> folders;

// A name in a folder: the name itself when it is absolute or the folder is the current one.
std::string inFolder(int folder, const char* path) {
    // A colon in second place marks a drive, so "C:/out/a.fits" is passed on untouched. path[0] is
    // tested first so that an empty name is not read past its terminator.
    if (folder == AT_FDCWD || path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')) {
        return path;
    }
    std::lock_guard<std::mutex> held(foldersLock);
    auto found = folders.find(folder);
    // The stored path already ends in a separator, so plain joining is enough: "out/" and "a.tmp"
    // give "out/a.tmp".
    return found == folders.end() ? std::string(path) : found->second + path;
}

// The volume and index of an open file: its identity, as st_dev and st_ino give it.
void identify(HANDLE h, struct quorril_stat* s) {
    BY_HANDLE_FILE_INFORMATION info;
    // When the handle cannot be queried the record keeps what fillFrom put there: device and index
    // 0, one link. fillFrom must therefore run first, since it clears the whole record.
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
        s->st_dev = info.dwVolumeSerialNumber;
        // The index comes in two halves of 32 bits: high 1 and low 2 give 0x100000002.
        s->st_ino = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
        s->st_nlink = info.nNumberOfLinks;
    }
}

// The C library finds no folder named with a final slash ("dir/"): the name without it.
std::string withoutFinalSlash(const char* path) {
    std::string given = path;
    // "dir//" becomes "dir", but "/" stays because of the size test and "C:/" because of the colon
    // test: "C:" without its slash would mean the current folder of that drive, not its root.
    while (given.size() > 1 && (given.back() == '/' || given.back() == '\\') &&
           given[given.size() - 2] != ':') {
        given.pop_back();
    }
    return given;
}

void fillFrom(const struct _stat64& crt, struct quorril_stat* s) {
    memset(s, 0, sizeof *s);
    s->st_mode = crt.st_mode;
    s->st_size = crt.st_size;
    s->st_nlink = 1;
}

}  // namespace

std::wstring wideName(const std::string& utf8) {
    // The first call only counts the UTF-16 units and the second fills them in. The length is
    // given explicitly, so no terminator is counted; an empty name counts 0 and comes back empty.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring wide((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &wide[0], n);
    return wide;
}

std::string nameInFolder(int folder, const std::string& name) { return inFolder(folder, name.c_str()); }

std::string utf8Name(const wchar_t* wide) {
    // The length -1 makes the count include the terminator: "ab" gives 3, and the resize below
    // cuts it back to 2. A count of 1 is an empty name and 0 a failure; both return an empty
    // string.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize((size_t)n - 1);
    return utf8;
}

extern "C" {

int quorril_open(const char* path, int flags, ...) {
    int mode = 0;
    // A caller need pass a mode only with O_CREAT, so the variable argument is read only then.
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    if (flags & O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    std::wstring name = wideName(path);
    if (flags & O_DIRECTORY) {
        // A folder opens as a handle of its own, for FlushFileBuffers to store it.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
        // On success the descriptor owns the handle, and closing the descriptor closes both. Only
        // when this fails does the handle still have to be closed here.
        int fd = _open_osfhandle((intptr_t)h, _O_RDONLY);
        if (fd < 0) {
            CloseHandle(h);
            return fd;
        }
        std::string folder = path;
        if (folder.empty()) folder = ".";
        // inFolder joins without adding a separator, so one is ensured here: "out" is kept as
        // "out/", and "out/" as it is.
        if (folder.back() != '/' && folder.back() != '\\') folder += '/';
        std::lock_guard<std::mutex> held(foldersLock);
        // Assignment, not insertion, so that a path left under a reused descriptor number is
        // replaced.
        folders[fd] = folder;
        return fd;
    }
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        // A new file (the output's scratch file) is shared for deletion too, so that the
        // Ctrl-C handler's DeleteFileW removes it while it is open here.
        DWORD access = GENERIC_READ | GENERIC_WRITE;
        if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
        if ((flags & O_ACCMODE) == O_RDONLY) access = GENERIC_READ;
        // Of the mode only the owner's write bit counts: 0600 makes an ordinary file, 0400 one
        // with the read-only attribute.
        DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        HANDLE h = CreateFileW(name.c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, attributes, nullptr);
        // CREATE_NEW refuses a name that is taken with ERROR_FILE_EXISTS, which failWith turns
        // into the EEXIST that callers of O_EXCL expect.
        if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
        int fd = _open_osfhandle((intptr_t)h, flags & (O_ACCMODE | O_APPEND));
        if (fd < 0) CloseHandle(h);
        return fd;
    }
    int permission = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return _wsopen(name.c_str(), (flags & ~(O_TMPFILE | O_DIRECTORY)) | _O_BINARY | _O_NOINHERIT,
                   _SH_DENYNO, permission);
}

int quorril_close(int fd) {
    {
        // The entry goes before the descriptor is closed. The other way round, another thread
        // could open a folder under the freed number in between, and its new entry would be
        // erased.
        std::lock_guard<std::mutex> held(foldersLock);
        folders.erase(fd);
    }
    return _close(fd);
}

int openat(int folder, const char* path, int flags, ...) {
    int mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    // The mode is passed on even when it is 0; quorril_open looks at it only with O_CREAT.
    return quorril_open(inFolder(folder, path).c_str(), flags, mode);
}

int fstatat(int folder, const char* path, struct quorril_stat* s, int flags) {
    (void)flags;
    return quorril_stat(inFolder(folder, path).c_str(), s);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return quorril_rename(inFolder(fromFolder, from).c_str(), inFolder(toFolder, to).c_str());
}

int unlinkat(int folder, const char* path, int flags) {
    std::wstring name = wideName(inFolder(folder, path));
    return (flags & AT_REMOVEDIR) ? _wrmdir(name.c_str()) : _wunlink(name.c_str());
}

long fpathconf(int fd, int name) {
    (void)fd;
    if (name == _PC_NAME_MAX) return 255;
    errno = EINVAL;
    return -1;
}

// Serves as a test of whether a descriptor is open: F_GETFD gives 0 for an open one and EBADF
// otherwise. No descriptor flags are reported.
int fcntl(int fd, int command, ...) {
    if (command != F_GETFD) {
        errno = EINVAL;
        return -1;
    }
    if (handleOf(fd) == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int quorril_mkdir(const char* path, unsigned int mode) {
    (void)mode;
    return _wmkdir(wideName(path).c_str());
}

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID into, ULONG count);

ssize_t getrandom(void* into, size_t count, unsigned int flags) {
    (void)flags;
    if (!SystemFunction036(into, (ULONG)count)) {
        errno = EIO;
        return -1;
    }
    return (ssize_t)count;
}

int quorril_rmdir(const char* path) { return _wrmdir(wideName(path).c_str()); }

ssize_t quorril_write(int fd, const void* bytes, size_t count) {
    // The cap keeps the count within what the int result can hold. A larger request is written in
    // part, so the caller must go on from the returned count: 3 GiB takes at least three calls.
    int n = _write(fd, bytes, (unsigned)(count > 0x40000000u ? 0x40000000u : count));
    // The C library says EINVAL of a pipe whose reader has gone.
    if (n < 0 && errno == EINVAL && GetFileType(handleOf(fd)) == FILE_TYPE_PIPE) errno = EPIPE;
    return n;
}

int quorril_stat(const char* path, struct quorril_stat* s) {
    std::wstring name = wideName(withoutFinalSlash(path));
    struct _stat64 crt;
    if (_wstat64(name.c_str(), &crt) != 0) return -1;
    fillFrom(crt, s);
    // Access 0 asks for the file's attributes only, and the backup flag lets a folder be opened
    // too. If this open fails the call still succeeds, with st_dev and st_ino left 0.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        identify(h, s);
        CloseHandle(h);
    }
    return 0;
}

int quorril_fstat(int fd, struct quorril_stat* s) {
    struct _stat64 crt;
    if (_fstat64(fd, &crt) != 0) return -1;
    fillFrom(crt, s);
    // Pipes and devices keep device and index 0. The handle belongs to the descriptor and is not
    // closed here.
    if (S_ISREG(crt.st_mode)) identify(handleOf(fd), s);
    return 0;
}

// X_OK is masked out: asked alone it leaves 0, a test that the name exists, and W_OK | X_OK is
// asked as W_OK.
int quorril_access(const char* path, int mode) {
    // The C library knows no X_OK: a folder that exists may be entered.
    return _waccess(wideName(withoutFinalSlash(path)).c_str(), mode & (R_OK | W_OK));
}

int quorril_faccessat(int folder, const char* path, int mode, int flags) {
    (void)folder;
    (void)flags;
    return quorril_access(path, mode);
}

int quorril_unlink(const char* path) { return _wunlink(wideName(path).c_str()); }

int quorril_rename(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume is not turned into a copy; it fails
    // with ERROR_NOT_SAME_DEVICE, which callers see as EXDEV.
    if (MoveFileExW(wideName(from).c_str(), wideName(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return failWith(GetLastError());
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    // With RENAME_NOREPLACE the replacing flag is left out, so a taken name makes the move fail
    // and the file already there is kept.
    DWORD how = MOVEFILE_WRITE_THROUGH | ((flags & RENAME_NOREPLACE) ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (MoveFileExW(wideName(inFolder(fromFolder, from)).c_str(),
                    wideName(inFolder(toFolder, to)).c_str(), how)) {
        return 0;
    }
    return failWith(GetLastError());
}

int link(const char* from, const char* to) {
    // CreateHardLinkW takes the new name first, the reverse of link's order.
    if (CreateHardLinkW(wideName(to).c_str(), wideName(from).c_str(), nullptr)) return 0;
    return failWith(GetLastError());
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    (void)flags;
    return link(inFolder(fromFolder, from).c_str(), inFolder(toFolder, to).c_str());
}

ssize_t readlink(const char* path, char* into, size_t size) {
    if (strcmp(path, "/proc/self/exe") != 0) {
        errno = EINVAL;  // no name is a symbolic link here
        return -1;
    }
    wchar_t wide[32768];
    DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    // A result equal to the buffer's size means that the path was cut short, so it counts as a
    // failure too.
    if (n == 0 || n >= sizeof wide / sizeof wide[0]) return failWith(GetLastError());
    std::string self = utf8Name(wide);
    for (char& c : self) {
        if (c == '\\') c = '/';
    }
    // As with POSIX readlink, the path is cut to the buffer's size and no terminator is written;
    // the caller must use the returned count.
    size_t count = self.size() < size ? self.size() : size;
    memcpy(into, self.data(), count);
    return (ssize_t)count;
}

FILE* quorril_fopen(const char* path, const char* mode) {
    // "r" becomes "rbN" and "rb" becomes "rbN" as well: b for binary, N so that child processes do
    // not inherit the file.
    std::string binary = std::string(mode) + (strchr(mode, 'b') ? "" : "b") + "N";
    return _wfopen(wideName(path).c_str(), wideName(binary).c_str());
}

// A positioned read or write of Win32 names its offset in an OVERLAPPED record.
static OVERLAPPED overlappedAt(off_t offset) {
    OVERLAPPED at = {};
    // Offset 0x100000010 is split into Offset 0x10 and OffsetHigh 1.
    at.Offset = (DWORD)((uint64_t)offset & 0xffffffffu);
    at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    return at;
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
    OVERLAPPED at = overlappedAt(offset);
    DWORD got = 0;
    DWORD asked = count > 0x40000000u ? 0x40000000u : (DWORD)count;
    if (!ReadFile(h, into, asked, &got, &at)) {
        DWORD error = GetLastError();
        // With an OVERLAPPED record, a read starting at the end of the file fails with this error
        // instead of succeeding with no bytes; POSIX callers expect 0.
        if (error == ERROR_HANDLE_EOF) return 0;
        return failWith(error);
    }
    return (ssize_t)got;
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
    OVERLAPPED at = overlappedAt(offset);
    DWORD put = 0;
    DWORD asked = count > 0x40000000u ? 0x40000000u : (DWORD)count;
    if (!WriteFile(h, bytes, asked, &put, &at)) return failWith(GetLastError());
    return (ssize_t)put;
}

int fsync(int fd) {
    HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) return failWith(ERROR_INVALID_HANDLE);
    if (FlushFileBuffers(h)) return 0;
    DWORD error = GetLastError();
    // A folder or a device that keeps nothing: as Linux says of what it cannot store.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION) error = ERROR_NOT_SUPPORTED;
    return failWith(error);
}

int mkostemp(char* pattern, int flags) {
    // The file goes when it is closed, or when the program ends in any way.
    size_t length = strlen(pattern);
    // The length is tested first, so that the comparison never starts before the beginning of the
    // pattern.
    if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t seed = ((uint64_t)GetCurrentProcessId() << 32) ^ GetTickCount64();
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // The attempt's number is mixed in so that the value changes between attempts even if the
        // counter has not moved.
        uint64_t v = seed ^ (uint64_t)now.QuadPart ^ ((uint64_t)attempt * 0x9e3779b97f4a7c15ull);
        // Writes v in base 36, lowest digit first, over the caller's pattern: v = 37 gives
        // "bbaaaa". The X's are gone after the first attempt, but their position is still known
        // from length.
        for (size_t i = 0; i < 6; ++i, v /= 36) pattern[length - 6 + i] = letters[v % 36];
        int fd = _wsopen(wideName(pattern).c_str(),
                         (flags & ~O_TMPFILE) | _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY |
                             _O_NOINHERIT | _O_TEMPORARY,
                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
        // Only a taken name is worth another attempt; any other error returns at once. After 100
        // taken names the call fails with errno still EEXIST.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

const char* strsignal(int signal) {
    switch (signal) {
    case SIGINT: return "Interrupt";
    case SIGTERM: return "Terminated";
    case SIGSEGV: return "Segmentation fault";
    case SIGABRT: return "Aborted";
    default: return "Unknown signal";
    }
}

int sched_getaffinity(int pid, size_t size, cpu_set_t* set) {
    (void)pid;
    (void)size;
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        return failWith(GetLastError());
    }
    // One bit for each processor the process may use, which CPU_COUNT adds up: a mask of 0xF
    // counts 4.
    set->mask = (uint32_t)process;
    return 0;
}

long quorril_sysconf(int name) {
    if (name != _SC_NPROCESSORS_ONLN) {
        errno = EINVAL;
        return -1;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Counts processors without regard to the process's affinity, so it can exceed the count from
    // sched_getaffinity.
    return (long)info.dwNumberOfProcessors;
}

}  // extern "C"
