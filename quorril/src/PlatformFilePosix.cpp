// The file layer on POSIX descriptors.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "KrnResult.h"
#include "PlatformFile.h"

namespace quorril {

bool platformOpen(const PathChar* name, int32_t access, int32_t permission, PlatformFile* file) {
    int flags = (access & KRN_ACCESS_READ_WRITE) ? O_RDWR : O_RDONLY;
    if (access & KRN_ACCESS_CREATE) flags |= O_CREAT;
    if (access & KRN_ACCESS_TRUNCATE) flags |= O_TRUNC;
    // A created file is readable by its owner; 128 makes it writable too (0666 less umask).
    mode_t mode = (permission & KRN_PERMIT_WRITE) ? 0666 : 0444;
    int fd = open(name, flags | O_CLOEXEC | O_LARGEFILE, mode);
    if (fd < 0) return false;
    *file = fd;
    return true;
}

void platformClose(PlatformFile file) { close((int)file); }

int32_t platformRead(PlatformFile file, void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = read((int)file, (char*)buffer + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += (int32_t)n;
    }
    return done;
}

int32_t platformWrite(PlatformFile file, const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = write((int)file, (const char*)buffer + done, (size_t)(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? done : -1;
        done += (int32_t)n;
    }
    return done;
}

int64_t platformSeek(PlatformFile file, int64_t offset, int32_t origin) {
    int whence = origin == KRN_SEEK_CURRENT ? SEEK_CUR : origin == KRN_SEEK_END ? SEEK_END : SEEK_SET;
    off64_t at = lseek64((int)file, (off64_t)offset, whence);
    return at < 0 ? -1 : (int64_t)at;
}

}  // namespace quorril
