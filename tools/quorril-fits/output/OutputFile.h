// An output written beside its final name and put in place only when complete, so that a
// failure (or an interrupt) leaves no partial file and an older file of that name intact.
#pragma once

#include <string>

// Throws HostError when output names the input file or a folder (EXIT_USAGE), or an
// existing file that this user may not write (EXIT_REFUSED).
void requireSeparateOutput(const std::string& input, const std::string& output);

struct OutputFile {
    explicit OutputFile(const std::string& finalPath);
    // Removes the scratch file unless commit() put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the writer writes: a hidden scratch name in the output's folder.
    const std::string& scratchPath() const { return scratch; }
    // Renames the scratch file to the final name; throws HostError when that fails.
    void commit();

  private:
    std::string finalPath;
    std::string scratch;
    bool committed = false;
};
