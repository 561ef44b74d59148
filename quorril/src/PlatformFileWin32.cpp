// The file layer on the Windows C runtime: wide file names, binary mode, 64-bit seeks. Files
// are read directly, never through views: Windows refuses to shorten a file while a view of
// it is mapped, so a view held by one handle would make every truncating open of the same
// file fail (in this process, or in any other program that saves over it).
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "FileView.h"
#include "KrnResult.h"
#include "PlatformFile.h"

namespace quorril {

bool platformOpen(const PathChar* name, int32_t access, int32_t permission, PlatformFile* file,
                  PlatformFileId* id) {
    int flags = (access & KRN_ACCESS_READ_WRITE) ? _O_RDWR : _O_RDONLY;
    if (access & KRN_ACCESS_CREATE) flags |= _O_CREAT;
    if (access & KRN_ACCESS_TRUNCATE) flags |= _O_TRUNC;
    // A created file is readable by its owner; 128 makes it writable too. Windows has no
    // umask: without 128 the file is created read-only.
    int mode = (permission & KRN_PERMIT_WRITE) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    // Others may open the same file meanwhile, as on POSIX (a host and a filter both do).
    int fd = _wsopen(name, flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, mode);
    if (fd < 0) return false;
    // Only files on a disk: a pipe, the console or a device is refused.
    if (GetFileType((HANDLE)_get_osfhandle(fd)) != FILE_TYPE_DISK) {
        _close(fd);
        return false;
    }
    *file = fd;
    *id = PlatformFileId{0, 0};
    return true;
}

bool platformClose(PlatformFile file) { return _close((int)file) == 0; }

int32_t platformRead(PlatformFile file, void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        int n = _read((int)file, (char*)buffer + done, (unsigned)(count - done));
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int32_t platformWrite(PlatformFile file, const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        int n = _write((int)file, (const char*)buffer + done, (unsigned)(count - done));
        if (n <= 0) return done > 0 ? done : -1;
        done += n;
    }
    return done;
}

int64_t platformSeek(PlatformFile file, int64_t offset, int32_t origin) {
    int whence = origin == KRN_SEEK_CURRENT ? SEEK_CUR : origin == KRN_SEEK_END ? SEEK_END : SEEK_SET;
    __int64 at = _lseeki64((int)file, (__int64)offset, whence);
    return at < 0 ? -1 : (int64_t)at;
}

const uint8_t* platformMapView(PlatformFile, int64_t, int32_t) { return nullptr; }

// Never read here (no views, no fault handler); the file services name it all the same.
__thread CopyGuard copyGuard;

void platformUnmapView(const uint8_t*, int32_t) {}

}  // namespace quorril
