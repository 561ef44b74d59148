/*
 * Checks a TIFF's header, then follows the links from directory to directory, counting pages and
 * noting where the wanted one lies. At each step it reads just the entry count and the link behind
 * the entries, skipping the entries themselves. A fault in the header or the first directory
 * refuses the picture, while a later directory that lies beyond the end just closes the count.
 */
#include "pictures/TiffChain.h"

#include <errno.h>
#include <string.h>

#include <unordered_set>

#include "HostError.h"
#include "PlatformCalls.h"
#include "Retry.h"
#include "pictures/PictureRows.h"

namespace {

// Pages walked at most, so that a chain of directories cannot keep the walk going.
const uint32_t MOST_PAGES = 65535;

// All of count bytes at offset; false where they do not all lie in the file.
bool readAll(const InputFile& input, uint64_t offset, uint8_t* into, size_t count) {
    // The count is compared with what is left after offset, since offset + count could wrap
    // around.
    if (offset > (uint64_t)input.size || count > (uint64_t)input.size - offset) return false;
    while (count > 0) {
        int64_t n = retryInterrupted([&] { return readFileAt(input.fd, into, count, (int64_t)offset); });
        if (n < 0) throw HostError(EXIT_REFUSED, input.name + " cannot be read: " + strerror(errno));
        if (n == 0) return false;
        into += n;
        count -= (size_t)n;
        offset += (uint64_t)n;
    }
    return true;
}

uint32_t number(const uint8_t* b, size_t bytes, bool bigEndian) {
    uint32_t v = 0;
    // Takes the most significant byte first: little-endian 2A 00 gives 0, then 0 << 8 | 0x2A = 42.
    for (size_t k = 0; k < bytes; ++k) v = v << 8 | b[bigEndian ? k : bytes - 1 - k];
    return v;
}

}  // namespace

TiffChain walkTiffChain(const InputFile& input, int32_t page) {
    uint8_t head[8];
    if (input.size < 8 || !readAll(input, 0, head, 8)) {
        refusePicture(input, shortReadReason(input, "it is not a TIFF file"));
    }
    TiffChain chain;
    chain.bigEndian = head[0] == 'M';
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) ||
        number(head + 2, 2, chain.bigEndian) != 42) {
        refusePicture(input, "it is not a TIFF file");
    }
    auto damaged = [&](const std::string& what) {
        refusePicture(input, shortReadReason(input, "it is damaged or truncated (" + what + ")"));
    };
    uint32_t offset = number(head + 4, 4, chain.bigEndian);
    if (offset == 0) damaged("it has no directory");
    std::unordered_set<uint32_t> seen;
    int64_t wanted = page > 1 ? page : 1;
    // insert tells whether the offset is new, so a chain that loops back ends with each directory
    // counted once.
    while (offset != 0 && seen.insert(offset).second) {
        if (seen.size() > MOST_PAGES) {
            refusePicture(input, "it has more than " + std::to_string(MOST_PAGES) + " pages");
        }
        uint8_t count[2], next[4];
        uint64_t nextAt = 0;
        bool read = readAll(input, offset, count, 2);
        if (read) {
            // A directory at 8 with 10 entries has its link at 8 + 2 + 120 = 130; in 64 bits the
            // sum cannot wrap.
            nextAt = (uint64_t)offset + 2 + 12 * (uint64_t)number(count, 2, chain.bigEndian);
            read = readAll(input, nextAt, next, 4);
        }
        if (!read) {
            // libtiff ends the chain at a directory it cannot read, but the first.
            if (chain.pages == 0) damaged("its directory 1 lies beyond the end of the file");
            break;
        }
        // Page 1 is noted first and replaced once the wanted page is met, so callers must compare
        // pages with the page they asked for.
        if (++chain.pages == 1 || chain.pages == wanted) {
            chain.pageAt = offset;
            chain.nextAt = nextAt;
        }
        offset = number(next, 4, chain.bigEndian);
    }
    return chain;
}
