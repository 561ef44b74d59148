// "-" as OUT: the picture written to standard output, for a pipe or a redirection. Bytes go
// out in order as they are made, with no scratch file; the command succeeds only when every
// byte was taken (and, for a file, stored). A reader that goes away gives EPIPE, which
// fails the command with a message, never a silent death by SIGPIPE.
#pragma once

#include <string>

#include "input/InputFile.h"
#include "output/PictureOutput.h"

struct StandardOutput : PictureOutput {
    // Throws HostError when standard output is closed, or is a terminal (a picture is no
    // text to show), or is the input file itself.
    explicit StandardOutput(const InputFile& input);

    const std::string& name() const override { return label; }
    int fd() const override { return 1; }
    bool placesBytes() const override { return false; }
    void commit(int64_t size) override;
    [[noreturn]] void fail(const std::string& why) const override;

  private:
    std::string label = "standard output";
    bool regularFile = false;
};

// Keeps standard input, output and error taken, first thing: one that the program was
// started without is given /dev/null opened for reading only (writes to it fail, as to a
// closed stream), so that no file the program opens takes its number: an input opened as
// descriptor 1 is no standard output, and a scratch file opened as 2 takes no message.
void holdStandardStreams();

// Whether a name given as OUT means standard output.
inline bool namesStandardOutput(const std::string& name) { return name == "-"; }
