// OUT, written as cp would leave it and put in place only when it is whole and stored.
//
// The writer writes a scratch file in OUT's folder (in the folder of the file that OUT links
// to, when OUT is a symbolic link): an unnamed file where the system makes one (O_TMPFILE),
// so that a run killed at any moment leaves nothing behind; else a hidden named file, which
// an interrupt removes. commit() then stores it (fsync), checks its size against what was
// written, gives it OUT's mode (and owner, as root), names it, renames it over OUT and
// stores the folder. Any failure leaves an older OUT byte for byte as it was. An OUT that
// must keep an existing file is put in place only where no file of its name exists then,
// in the same step (a file that appeared meanwhile is left alone, and the commit fails).
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "input/KernelName.h"
#include "output/PictureOutput.h"

// Throws HostError when output names the input file or a folder (EXIT_USAGE), or an
// existing file that this user may not write (EXIT_REFUSED).
void requireSeparateOutput(const std::string& input, const std::string& output);

enum class Existing { Replaced, Kept };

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
    // The hidden name of the scratch file beside the target: .NAME.quorril-fits-PID[-N].
    std::string scratchName(int attempt) const;
    void makeScratch();
    bool makeUnnamedScratch();
    void makeNamedScratch();
    void keepOwnerAndMode();
    void nameUnnamedScratch();
    void putInPlace();
    void storeFolder();

    std::string outName;     // as the user gave it, for messages
    std::string target;      // the file written: OUT, or the file its links lead to
    std::string folder;      // target's folder, with a final '/', or empty for the current
    bool keepsExisting;      // never put in place over a file
    bool existed = false;    // an older file is replaced
    mode_t oldMode = 0;
    uid_t oldOwner = 0;
    gid_t oldGroup = 0;
    int descriptor = -1;
    KernelName kernelPath;
    std::string scratch;     // the named scratch file; empty while it is unnamed
    bool committed = false;
};
