// Durable output on Windows (output/OutputFile.h): a named scratch file beside OUT, stored
// with FlushFileBuffers, given OUT's attributes, and moved over OUT with write-through.
#include "output/OutputFile.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "FileKind.h"
#include "HostError.h"
#include "PlatformCalls.h"
#include "output/Interruption.h"
#include "platform/win32/SystemErrors.h"
#include "platform/win32/WideNames.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID into, ULONG count);  // RtlGenRandom

namespace {

// Names that an existing file sends back: with 64 random bits a name, never more than one or two.
const int NAMES_TRIED = 100;
// The longest name of a file in a folder, in UTF-16 units as NTFS counts them; the scratch
// name keeps to it counted in bytes, which are never fewer.
const long LONGEST_NAME = 255;
// What a replacement keeps of OUT's attributes. Not read-only: such an OUT is refused before
// any work, and a read-only scratch file could not be removed after a failed move.
const DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string lastErrorText() { return strerror(errnoOfError(GetLastError())); }

// 64 bits that nobody can guess, from the system; where it gives none, from the clock and
// the process, which the create that refuses an existing name still keeps safe.
uint64_t randomBits() {
    uint64_t bits;
    if (SystemFunction036(&bits, sizeof bits)) return bits;
    static uint64_t counter;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (uint64_t)now.QuadPart ^ ((uint64_t)GetCurrentProcessId() << 40) ^
           ++counter * 0x9E3779B97F4A7C15ull;
}

}  // namespace

void requireSeparateOutput(const std::string& input, const std::string& output,
                           const std::string& instead) {
    OutputTarget target = findOutputTarget(output, instead);
    if (!target.exists) return;  // a new file
    FileFacts in, out;
    if (factsOfName(target.path, &out) == 0 && factsOfName(input, &in) == 0 && sameFile(in, out)) {
        throw HostError(EXIT_USAGE, output +
                                        " is the input file; quorril-fits never writes over "
                                        "its input");
    }
    // Like cp, replace only a file that this user may write: not a read-only one.
    if (_waccess(wideName(target.path).c_str(), 2) != 0) {
        throw HostError(EXIT_REFUSED, output + " exists and cannot be written: " + strerror(errno) +
                                          "; it is left as it was");
    }
}

OutputFile::OutputFile(const std::string& name, Existing existing)
    : outName(name), keepsExisting(existing == Existing::Kept) {
    if (keepsExisting && nameTaken(name)) fail(strerror(EEXIST));
    target = findOutputTarget(name);
    folderPath = folderOfPath(target.path);
    base = nameInFolder(target.path);
    longestName = LONGEST_NAME;
    makeScratch();
    interruptionSpares(outName);
}

OutputFile::~OutputFile() {
    // The handler and this clean-up never both remove the scratch file.
    InterruptionsHeld held;
    if (descriptor >= 0) closeFile(descriptor);
    if (!committed && !scratch.empty()) DeleteFileW(wideName(folderPath + scratch).c_str());
    interruptionRemoves(-1, "");
    interruptionSpares("");
}

void OutputFile::makeScratch() {
    makeNamedScratch();
    kernelPath = kernelNameOf(folderPath + scratch);
}

// Readable and writable, shared with the kernel, which opens it by name for fltSave; never
// inherited by a process this one starts.
void OutputFile::makeNamedScratch() {
    for (int attempt = 0; descriptor < 0; ++attempt) {
        scratch = scratchNameBeside(base, LONGEST_NAME, randomBits());
        std::string path = folderPath + scratch;
        // Registered first: an interrupt right after the create still removes it.
        interruptionRemoves(-1, path);
        HANDLE h = CreateFileW(wideName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) {
            descriptor = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
            if (descriptor < 0) {
                CloseHandle(h);
                DeleteFileW(wideName(path).c_str());
                error = ERROR_TOO_MANY_OPEN_FILES;
            }
        }
        bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (descriptor < 0 && (!taken || attempt == NAMES_TRIED)) {
            interruptionRemoves(-1, "");
            scratch.clear();
            throw HostError(EXIT_REFUSED,
                            outName + " cannot be created: " + strerror(errnoOfError(error)));
        }
    }
}

// The attributes that OUT has when it is replaced, onto the scratch file, which the move
// then keeps (ReplaceFileW keeps them too, but has no write-through).
void OutputFile::keepAttributes() {
    if (!target.exists) return;
    DWORD was = GetFileAttributesW(wideName(target.path).c_str());
    if (was == INVALID_FILE_ATTRIBUTES) return;  // gone since: nothing to keep
    DWORD kept = was & KEPT_ATTRIBUTES;
    if (!SetFileAttributesW(wideName(folderPath + scratch).c_str(),
                            kept ? kept : FILE_ATTRIBUTE_NORMAL)) {
        fail(lastErrorText());
    }
}

// A device that took OUT's place since the run began is never replaced.
void OutputFile::refuseWhatTookItsPlace() {
    FileFacts s;
    if (factsOfName(target.path, &s) != 0) return;
    if (s.type == FileType::Regular || s.type == FileType::Folder) return;
    fail(target.path + " has become " + fileKindOf(s.type) +
         ", which quorril-fits never "
         "replaces");
}

// Moved over OUT; or, when an existing file must be kept, only where none has its name. The
// interrupts wait meanwhile, so that what an interrupt says is true of OUT whenever it comes.
void OutputFile::putInPlace() {
    refuseWhatTookItsPlace();
    InterruptionsHeld held;
    DWORD how = MOVEFILE_WRITE_THROUGH | (keepsExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!MoveFileExW(wideName(folderPath + scratch).c_str(), wideName(target.path).c_str(), how)) {
        fail(lastErrorText());
    }
    committed = true;
    interruptionRemoves(-1, "");
    interruptionSpares("");
}

void OutputFile::commit(int64_t expectedSize) {
    storeWhole(expectedSize);
    int closed = closeFile(descriptor);
    descriptor = -1;
    if (closed != 0) fail(strerror(errno));
    keepAttributes();
    putInPlace();
}
