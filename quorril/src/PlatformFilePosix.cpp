// The file layer on POSIX descriptors.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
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

// The view is placed at an address aligned like its offset, so that the page cache's large
// pages map whole: a walk that touches every block then takes a fault per 2 MiB, not per
// 64 KiB. The address is reserved first and the file mapped over the reservation.
const uint8_t* platformMapView(PlatformFile file, int64_t offset, int32_t length) {
    size_t reserved = (size_t)length + (size_t)PLATFORM_VIEW_ALIGN;
    void* area = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    uintptr_t begin = (uintptr_t)area;
    uintptr_t aligned = (begin + PLATFORM_VIEW_ALIGN - 1) & ~(uintptr_t)(PLATFORM_VIEW_ALIGN - 1);
    void* view = mmap64((void*)aligned, (size_t)length, PROT_READ, MAP_SHARED | MAP_FIXED,
                        (int)file, (off64_t)offset);
    if (view == MAP_FAILED) {
        munmap(area, reserved);
        return nullptr;
    }
    // Give back the reservation around the view.
    if (aligned > begin) munmap(area, aligned - begin);
    // munmap takes whole pages: the tail starts at the page after the view's last byte.
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t end = (aligned + (size_t)length + page - 1) & ~(page - 1);
    if (begin + reserved > end) munmap((void*)end, begin + reserved - end);
    return (const uint8_t*)view;
}

void platformUnmapView(const uint8_t* view, int32_t length) {
    munmap((void*)view, (size_t)length);
}

}  // namespace quorril
