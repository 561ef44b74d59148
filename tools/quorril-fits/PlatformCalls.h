// The plain calls on files, folders and the machine that the host's shared sources make,
// each a named function with one source a platform: PlatformCallsPosix.cpp on Linux,
// platform/win32/PlatformCallsWin32.cpp on Windows (UTF-8 names, reached there through
// UTF-16). Durable output has an interface of its own (output/OutputFile.h). Files are the
// C library's descriptors on both. A call that fails returns -1 (or false) and leaves the
// system's reason in errno, as the POSIX calls do, so that messages say it with strerror.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

enum class FileType { Regular, Folder, Link, Fifo, Socket, CharacterDevice, BlockDevice, Other };

// What a name or an open file is. Two names of one file have the same device and index.
struct FileFacts {
    FileType type = FileType::Other;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t index = 0;
};

inline bool sameFile(const FileFacts& a, const FileFacts& b) {
    return a.device == b.device && a.index == b.index;
}

// The file a name leads to (links followed); 0, else -1.
int factsOfName(const std::string& name, FileFacts* facts);
// The name itself: a symbolic link as a link.
int factsOfNameItself(const std::string& name, FileFacts* facts);
int factsOfOpenFile(int fd, FileFacts* facts);
// Whether anything has this name, a link that leads nowhere included.
bool nameTaken(const std::string& name);
// Whether the name leads to something that exists.
bool nameExists(const std::string& name);
// Whether this user may make and remove files in the folder.
bool mayWriteInFolder(const std::string& folder);

// Opens for reading only, without blocking on a FIFO or taking a terminal; -1 on failure.
int openForReading(const std::string& name);
// A name by which this process opens the file it holds as fd, whatever its path names by
// now (Linux's /proc/self/fd); empty where the system has none.
std::string nameOfOpenFile(int fd);
int closeFile(int fd);

// Bytes read or written (0 at the end of a file, for a read), or -1.
int64_t readFileAt(int fd, void* into, size_t count, int64_t offset);
int64_t writeFileAt(int fd, const void* bytes, size_t count, int64_t offset);
// At the file's own position: its next bytes, or appended in order (a pipe, a terminal).
int64_t readFileNext(int fd, void* into, size_t count);
int64_t writeFileNext(int fd, const void* bytes, size_t count);
// Back to the file's first byte, for readFileNext; 0, else -1.
int rewindFile(int fd);
// Waits until a file left non-blocking takes bytes again; false when it cannot be waited on.
bool waitUntilWritable(int fd);
// Stores the file's bytes on its device (fsync); 0, else -1.
int storeFile(int fd);
bool isTerminal(int fd);

// Whether the number fd is held by an open file (a standard stream the program may have
// been started without).
bool descriptorOpen(int fd);
// Opens the file that takes nothing and gives nothing (/dev/null), for reading only; -1 on failure.
int openNothing();
// A pipe whose reader has gone then fails a write with EPIPE instead of ending the program.
void letClosedPipesFailWrites();

// Makes a folder readable, writable and searchable by all less the umask; 0, else -1.
int createFolder(const std::string& path);
int deleteFolder(const std::string& path);
// Stores the entries of the folder that holds path, so that a new name in it outlives a
// crash of the system; 0 also where folders cannot be stored on demand, else an errno.
int storeFolderOf(const std::string& path);

// A scratch file in folder that has no name, or loses it at once, and vanishes when it is
// closed or the program ends in any way; read and written through its descriptor, -1 on failure.
int openSpillFile(const std::string& folder);

// The path of this program's own file, with '/' between folders; empty when unknown.
std::string programPath();
// The processors this program may run on (its CPU affinity), or 0 when the system says none.
int processorsAllowed();
