// The size and the first block of an input, read by the host itself for the words of a
// refusal: what the file is and what to do with it. The filter reads the file on its own.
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
    const char* name;    // "a gzip-compressed file"
    const char* unpack;  // the program that unpacks it ("gunzip"); null for a picture
    const char* suffix;  // the name ending that program takes off (".gz")
    bool saved;          // a picture that 'quorril-fits save' reads
};
// Null when the first bytes are none of the known formats.
const KnownFormat* knownFormatOf(const FileHead& head);

// The value field of header card `index` (0 the first) when it holds `keyword`: the text
// after "= " up to a '/' comment, without blanks. False when the card is not there.
bool headCardValue(const FileHead& head, int index, const char* keyword, std::string* value);
