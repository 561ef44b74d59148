// OUT, written as cp would leave it and put in place only when it is whole and stored.
//
// OUT must be a regular file or missing, or lead to one through links that may be followed
// (OutputTarget.h). The writer writes a scratch file in the folder of the file written: an
// unnamed file where the filesystem makes one (O_TMPFILE), so that a run killed at any
// moment leaves nothing behind; else a hidden file of a random name, made only where no
// file of that name exists, which an interrupt removes. commit() then stores it (fsync),
// checks its size against what was written, gives it OUT's mode (and owner, as root), names
// it, renames it over OUT and stores the folder. Any failure leaves an older OUT byte for
// byte as it was. An OUT that must keep an existing file is put in place only where no file
// of its name exists then, in the same step (a file that appeared meanwhile is left alone,
// and the commit fails). Scratch names take at most the folder's longest name, so that
// every OUT whose own name is valid can be written.
//
// OutputFilePosix.cpp does all this on Linux. On Windows (platform/win32/OutputFileWin32.cpp)
// the scratch file is always named (an interrupt removes it, as a named one on Linux);
// FlushFileBuffers stores it, it takes OUT's attributes (hidden, system, archive, not
// indexed), and MoveFileExW with MOVEFILE_WRITE_THROUGH puts it in place, over OUT
// (MOVEFILE_REPLACE_EXISTING) or only where no file has OUT's name; the move is stored
// before it returns, so no folder is stored apart.
#pragma once

#include <stdint.h>

#include <string>

#include "input/KernelName.h"
#include "output/OutputTarget.h"
#include "output/PictureOutput.h"

// Throws HostError before any work when OUT cannot be written (OutputTarget.h), names the
// input file or a folder (EXIT_USAGE), or is an existing file that this user may not write
// (EXIT_REFUSED). `instead` ends the sentence that refuses a device, FIFO or socket.
void requireSeparateOutput(const std::string& input, const std::string& output,
                           const std::string& instead = "");

enum class Existing { Replaced, Kept };

// A hidden name beside base for its scratch file: as much of base as a folder's names of
// longestName bytes leave room for, then .quorril-fits- and the 64 bits in hex.
std::string scratchNameBeside(const std::string& base, long longestName, uint64_t bits);

struct OutputFile : PictureOutput {
    // Makes the scratch file. Throws HostError with OUT's name and the system's reason.
    explicit OutputFile(const std::string& name, Existing existing = Existing::Replaced);
    // Closes and removes the scratch file unless commit() put it in place.
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& name() const override { return outName; }
    int fd() const override { return descriptor; }
    bool placesBytes() const override { return true; }
    // A name by which the kernel opens the scratch file (fltSave opens its file by name).
    const KernelName& kernelName() const { return kernelPath; }

    // Why the scratch file does not hold `expected` bytes, as the system says it: a write
    // at its end is tried again. `fallback` when that write succeeds.
    std::string reasonForSize(int64_t expected, const std::string& fallback);
    // Puts the scratch file in place of OUT; throws HostError when any step fails.
    void commit(int64_t expectedSize) override;
    // Throws HostError: "OUT cannot be written: why", and that an older OUT is kept.
    [[noreturn]] void fail(const std::string& why) const override;

  private:
    // The steps of commit(); Windows has no unnamed files and stores no folder apart.
    void makeScratch();
    void storeWhole(int64_t expectedSize);  // stored on its device, of that size, or fail()
    bool makeUnnamedScratch();
    void makeNamedScratch();
    void keepAttributes();  // OUT's mode and owner on Linux, its attributes on Windows
    void nameUnnamedScratch();
    void refuseWhatTookItsPlace();
    void putInPlace();
    void storeFolder();

    std::string outName;     // as the user gave it, for messages
    OutputTarget target;     // the file written: OUT, or the file its links lead to
    std::string folderPath;  // target's folder, with a final '/', or empty for the current
    std::string base;        // target's name in its folder
    int folder = -1;         // target's folder, open: every name below is in it (Linux)
    long longestName = 0;    // of a name in that folder
    bool keepsExisting;      // never put in place over a file
    int descriptor = -1;
    KernelName kernelPath;
    std::string scratch;     // the named scratch file; empty while it is unnamed
    bool committed = false;
};
