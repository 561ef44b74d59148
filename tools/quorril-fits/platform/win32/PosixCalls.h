// The POSIX calls that the host's shared sources make, given on Windows by Win32, so that
// those sources build unchanged for both targets. Included before every source of the
// Windows host (CMake's -include): the C library's own headers come first, then names that
// take UTF-8 paths (as the host keeps every name) and reach the files through UTF-16.
//
// What each call means here:
// - open, stat, access, unlink, fopen: the wide calls, files always in binary mode, never
//   inherited by a child process; stat's st_dev and st_ino are the volume's serial number
//   and the file's index, so that two names of one file compare equal;
// - pread, pwrite: ReadFile and WriteFile at an offset; fsync: FlushFileBuffers; write to
//   a pipe whose reader has gone fails with EPIPE, as on Linux;
// - rename: MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, the rename
//   stored before it returns; renameat2 with RENAME_NOREPLACE: the same without replacing;
// - O_TMPFILE fails with EOPNOTSUPP (the host then makes a named scratch file), symbolic
//   links are never seen (lstat is stat), owners and POSIX modes are not kept;
// - readlink("/proc/self/exe") gives this program's own path, as Linux's /proc gives it.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef _sigset_t sigset_t;

// Flags of open that Windows has not: O_TMPFILE and O_DIRECTORY are seen by quorril_open,
// the others mean nothing here (files are never inherited, never a terminal).
#define O_TMPFILE 0x10000000
#define O_DIRECTORY 0x20000000
#define O_CLOEXEC 0
#define O_NONBLOCK 0
#define O_NOCTTY 0
#define AT_FDCWD (-100)
#define AT_EACCESS 0x200
#define AT_SYMLINK_FOLLOW 0x400
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200000
#define RENAME_NOREPLACE 1
#define F_GETFD 1
#define _PC_NAME_MAX 3
#ifndef S_ISVTX
#define S_ISVTX 01000
#endif
#ifndef S_IWOTH
#define S_IWOTH 00002
#endif
#ifndef S_IWGRP
#define S_IWGRP 00020
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) 0
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) 0
#endif
#ifndef S_ISBLK
#define S_ISBLK(m) 0
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef SIGXFSZ
#define SIGXFSZ 25
#endif
#ifndef ELOOP
#define ELOOP 114
#endif
#ifndef EOPNOTSUPP
#define EOPNOTSUPP 130
#endif

struct quorril_stat {
    uint64_t st_dev;
    uint64_t st_ino;
    unsigned int st_mode;
    unsigned int st_nlink;
    uid_t st_uid;
    gid_t st_gid;
    int64_t st_size;
};

int quorril_open(const char* path, int flags, ...);
int quorril_close(int fd);
// The calls in a folder opened with O_DIRECTORY: its path is kept until it is closed, and
// a name in it is that path and the name.
int openat(int folder, const char* path, int flags, ...);
int fstatat(int folder, const char* path, struct quorril_stat* s, int flags);
int renameat(int fromFolder, const char* from, int toFolder, const char* to);
int unlinkat(int folder, const char* path, int flags);
long fpathconf(int fd, int name);
int fcntl(int fd, int command, ...);
int quorril_mkdir(const char* path, unsigned int mode);
int quorril_rmdir(const char* path);
ssize_t quorril_write(int fd, const void* bytes, size_t count);
int quorril_stat(const char* path, struct quorril_stat* s);
int quorril_fstat(int fd, struct quorril_stat* s);
int quorril_access(const char* path, int mode);
int quorril_faccessat(int folder, const char* path, int mode, int flags);
int quorril_unlink(const char* path);
int quorril_rename(const char* from, const char* to);
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
int link(const char* from, const char* to);
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
ssize_t readlink(const char* path, char* into, size_t size);
FILE* quorril_fopen(const char* path, const char* mode);
ssize_t pread(int fd, void* into, size_t count, off_t offset);
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset);
int fsync(int fd);
int mkostemp(char* pattern, int flags);
static inline int fchown(int fd, uid_t owner, gid_t group) { (void)fd; (void)owner; (void)group; return 0; }
static inline int fchmod(int fd, unsigned int mode) { (void)fd; (void)mode; return 0; }
static inline uid_t geteuid(void) { return 1; }  // no user is root: cp's rules for others
const char* strsignal(int signal);

typedef struct {
    uint32_t mask;
} cpu_set_t;
int sched_getaffinity(int pid, size_t size, cpu_set_t* set);
#define CPU_COUNT(set) __builtin_popcount((set)->mask)
#define _SC_NPROCESSORS_ONLN 84
long quorril_sysconf(int name);

#ifdef __cplusplus
}
#endif

#define open quorril_open
#define close quorril_close
#define mkdir quorril_mkdir
#define rmdir quorril_rmdir
#define write quorril_write
// mingw's headers define stat and fstat as macros of their own; ours take their place.
#undef stat
#undef fstat
#define stat quorril_stat
#define lstat quorril_stat
#define fstat quorril_fstat
#define access quorril_access
#define faccessat quorril_faccessat
#define unlink quorril_unlink
#define rename quorril_rename
#define fopen quorril_fopen
#define sysconf quorril_sysconf

#ifdef __cplusplus
// UTF-8, as the host keeps names, to the UTF-16 of Win32, and back.
std::wstring wideName(const std::string& utf8);
std::string utf8Name(const wchar_t* wide);
// A name in a folder opened with O_DIRECTORY (or AT_FDCWD), as the *at calls take it.
std::string nameInFolder(int folder, const std::string& name);
#endif
