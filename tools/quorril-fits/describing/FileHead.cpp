#include "describing/FileHead.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t BLOCK = 2880;
const size_t CARD = 80;

const KnownFormat KNOWN_FORMATS[] = {
    {"\x1f\x8b", 2, "a gzip-compressed file", "gunzip", ".gz", false},
    {"\x1f\x9d", 2, "a compressed (.Z) file", "gunzip", ".Z", false},
    {"BZh", 3, "a bzip2-compressed file", "bunzip2", ".bz2", false},
    {"\xfd" "7zXZ\0", 6, "an xz-compressed file", "unxz", ".xz", false},
    {"\x28\xb5\x2f\xfd", 4, "a zstd-compressed file", "unzstd", ".zst", false},
    {"PK\x03\x04", 4, "a zip archive", "unzip", nullptr, false},
    {"\x89PNG\r\n\x1a\n", 8, "a PNG picture", nullptr, nullptr, true},
    {"II*\0", 4, "a TIFF picture", nullptr, nullptr, true},
    {"MM\0*", 4, "a TIFF picture", nullptr, nullptr, true},
    {"\xff\xd8\xff", 3, "a JPEG picture", nullptr, nullptr, false},
};

}  // namespace

FileHead readFileHead(const std::string& path) {
    FileHead head;
    // Without blocking, and only a regular file: the name may no longer be what was checked.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat s;
    if (fd < 0) return head;
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        close(fd);
        return head;
    }
    head.size = (int64_t)s.st_size;
    char block[BLOCK];
    ssize_t n = pread(fd, block, sizeof block, 0);
    close(fd);
    if (n > 0) head.bytes.assign(block, (size_t)n);
    return head;
}

const KnownFormat* knownFormatOf(const FileHead& head) {
    for (const KnownFormat& k : KNOWN_FORMATS) {
        if (head.bytes.compare(0, k.magicLength, k.magic, k.magicLength) == 0) return &k;
    }
    return nullptr;
}

bool headCardValue(const FileHead& head, int index, const char* keyword, std::string* value) {
    size_t at = (size_t)index * CARD;
    if (index < 0 || at + CARD > head.bytes.size()) return false;
    std::string card = head.bytes.substr(at, CARD);
    std::string name = keyword;
    name.resize(8, ' ');
    if (card.compare(0, 8, name) != 0 || card.compare(8, 2, "= ") != 0) return false;
    size_t slash = card.find('/', 10);
    std::string field = card.substr(10, slash == std::string::npos ? slash : slash - 10);
    size_t first = field.find_first_not_of(' ');
    size_t last = field.find_last_not_of(' ');
    *value = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
    return true;
}
