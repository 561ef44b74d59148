#include "describing/FileHead.h"

#include <stdio.h>
#include <string.h>

#include "FilterLimits.h"
#include "PlatformCalls.h"

namespace {

// The lengths are written out because some magics hold a zero byte, where strlen would stop. The
// xz literal is in two pieces so that its \xfd escape does not take in the 7 as a further hex
// digit.
const KnownFormat KNOWN_FORMATS[] = {
    {"\x1f\x8b", 2, "a gzip-compressed file", "gunzip", "gzip", true, false},
    {"\x1f\x9d", 2, "a compressed (.Z) file", "gunzip", "gzip", false, false},
    {"BZh", 3, "a bzip2-compressed file", "bunzip2", "bzip2", false, false},
    {"\xfd" "7zXZ\0", 6, "an xz-compressed file", "unxz", "xz-utils", false, false},
    {"\x28\xb5\x2f\xfd", 4, "a zstd-compressed file", "unzstd", "zstd", false, false},
    {"PK\x03\x04", 4, "a zip archive", "unzip", "unzip", false, false},
    {"\x89PNG\r\n\x1a\n", 8, "a PNG picture", nullptr, nullptr, false, true},
    {"II*\0", 4, "a TIFF picture", nullptr, nullptr, false, true},
    {"MM\0*", 4, "a TIFF picture", nullptr, nullptr, false, true},
    {"\xff\xd8\xff", 3, "a JPEG picture", nullptr, nullptr, false, false},
};

}  // namespace

FileHead readFileHead(const std::string& path) {
    FileHead head;
    // Without blocking, and only a regular file: the name may no longer be what was checked.
    int fd = openForReading(path);
    FileFacts s;
    if (fd < 0) return head;
    if (factsOfOpenFile(fd, &s) != 0 || s.type != FileType::Regular) {
        closeFile(fd);
        return head;
    }
    head.size = s.size;
    char block[FITS_BLOCK];
    int64_t n = readFileAt(fd, block, sizeof block, 0);
    closeFile(fd);
    if (n > 0) head.bytes.assign(block, (size_t)n);
    return head;
}

const KnownFormat* knownFormatOf(const FileHead& head) {
    for (const KnownFormat& k : KNOWN_FORMATS) {
        // compare clamps to the bytes there are, so a file shorter than the magic, or an empty
        // head, just does not match.
        if (head.bytes.compare(0, k.magicLength, k.magic, k.magicLength) == 0) return &k;
    }
    return nullptr;
}

bool saysItIsNotStandard(const FileHead& head) {
    // "SIMPLE  = " then the value F in byte 30, as the FITS standard's fixed format has it,
    // or anywhere in the value field before a comment.
    if (head.bytes.size() < 80 || head.bytes.compare(0, 10, "SIMPLE  = ") != 0) return false;
    std::string field = head.bytes.substr(10, 70);
    // Without a slash, find gives npos and the whole field stays. "   F / note" leaves a lone F
    // and is accepted; "FALSE" is not.
    field = field.substr(0, field.find('/'));
    size_t first = field.find_first_not_of(' ');
    return first != std::string::npos && field[first] == 'F' &&
           field.find_first_not_of(' ', first + 1) == std::string::npos;
}
