// Where a picture's bytes go: a file put in place only when whole (OutputFile), or standard
// output (StandardOutput), which takes the bytes in order and cannot be taken back.
#pragma once

#include <stdint.h>

#include <string>

struct PictureOutput {
    virtual ~PictureOutput() = default;
    // For messages: OUT as the user gave it, or "standard output".
    virtual const std::string& name() const = 0;
    virtual int fd() const = 0;
    // Whether bytes may be written at any position (a file), or only one after the other.
    virtual bool placesBytes() const = 0;
    // Once every byte is written: stores the output and checks that it holds `size` bytes.
    // Throws HostError when it does not.
    virtual void commit(int64_t size) = 0;
    // Throws HostError: "NAME cannot be written: why", with what happens to it.
    [[noreturn]] virtual void fail(const std::string& why) const = 0;
};
