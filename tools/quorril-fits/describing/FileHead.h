// The size and the first block of an input, read by the host itself for the words of a
// refusal: what a file that is no FITS file is. The filter reads the file on its own, and
// CFITSIO lists the units of a FITS file (describing/Units.h).
#pragma once

#include <stdint.h>

#include <string>

struct FileHead {
    int64_t size = -1;  // -1: unknown
    std::string bytes;  // the first block (2880 bytes), or the whole of a shorter file
};

FileHead readFileHead(const std::string& path);

// A format known by its first bytes that is not FITS: a compressor's, or a picture's.
struct KnownFormat {
    const char* magic;
    size_t magicLength;
    const char* name;     // "a gzip-compressed file"
    const char* unpack;   // the program that unpacks it ("gunzip"); null for a picture
    const char* package;  // the Debian package of that program ("gzip")
    bool gzip;            // the host unpacks it, counting, for CFITSIO to list
    bool saved;           // a picture that 'quorril-fits save' reads
};
// Null when the first bytes are none of the known formats.
const KnownFormat* knownFormatOf(const FileHead& head);

// The first card is SIMPLE = F: a file that says it does not conform to the FITS standard.
bool saysItIsNotStandard(const FileHead& head);
