#include "describing/CountedInflate.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "PlatformCalls.h"
#include "Retry.h"

const uint64_t LARGEST_UNPACKED = (uint64_t)256 << 20;

namespace {

const size_t CHUNK = 1 << 16;

// Where the packed bytes come from: a file read a chunk at a time, or memory.
struct Packed {
    int fd = -1;
    const unsigned char* memory = nullptr;
    size_t memorySize = 0;
    size_t memoryAt = 0;
    unsigned char chunk[CHUNK];

    // The next bytes (none at the end) into *next and *count; false on a read error.
    bool more(const unsigned char** next, size_t* count) {
        if (fd < 0) {
            *next = memory + memoryAt;
            *count = std::min(CHUNK, memorySize - memoryAt);
            memoryAt += *count;
            return true;
        }
        int64_t n = retryInterrupted([&] { return readFileNext(fd, chunk, sizeof chunk); });
        if (n < 0) return false;
        *next = chunk;
        *count = (size_t)n;
        return true;
    }
    bool rewind() {
        memoryAt = 0;
        return fd < 0 || rewindFile(fd) == 0;
    }
};

Inflated failure(InflateOutcome outcome, const std::string& problem) {
    Inflated result;
    result.outcome = outcome;
    result.problem = problem;
    return result;
}

// One pass over every member. With out null it only counts; else it stores up to
// out->size() bytes and counts on. Stops as soon as the count passes limit.
Inflated pass(Packed& packed, uint64_t limit, std::vector<unsigned char>* out, uint64_t* total) {
    z_stream z;
    memset(&z, 0, sizeof z);
    // 16 + MAX_WBITS: the gzip wrapper, whose header and CRC zlib checks.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return failure(InflateOutcome::Unreadable, "zlib could not start");
    }
    unsigned char sink[CHUNK];
    uint64_t count = 0;
    int members = 0;        // members ended so far
    bool inMember = false;  // a member is begun and not yet ended
    bool ended = false;     // the input is used up
    Inflated result;
    result.outcome = InflateOutcome::Unpacked;
    for (;;) {
        if (z.avail_in == 0 && !ended) {
            const unsigned char* next = nullptr;
            size_t n = 0;
            if (!packed.more(&next, &n)) {
                result = failure(InflateOutcome::Unreadable, strerror(errno));
                break;
            }
            ended = n == 0;
            z.next_in = (Bytef*)next;
            z.avail_in = (uInt)n;
        }
        if (!inMember) {
            if (z.avail_in == 0 && ended) break;
            if (z.avail_in == 0) continue;
            // A member after the first begins with the gzip magic; other bytes after the
            // last member are left, as gunzip leaves them.
            if (members > 0 &&
                (z.next_in[0] != 0x1f || (z.avail_in > 1 && z.next_in[1] != 0x8b))) {
                break;
            }
            inMember = true;
        }
        bool storing = out && count < out->size();
        z.next_out = storing ? out->data() + count : sink;
        size_t room = storing ? out->size() - (size_t)count : sizeof sink;
        z.avail_out = (uInt)std::min(room, CHUNK);
        uInt before = z.avail_out;
        int status = inflate(&z, Z_NO_FLUSH);
        uInt produced = before - z.avail_out;
        count += produced;
        if (count > limit) {
            result = failure(InflateOutcome::OverLimit, "");
            break;
        }
        if (status == Z_STREAM_END) {
            inMember = false;
            ++members;
            inflateReset(&z);
        } else if (status == Z_BUF_ERROR || status == Z_OK) {
            // Z_BUF_ERROR: no progress. With no input left, the file ends inside a member.
            if (ended && z.avail_in == 0 && produced == 0) {
                result = failure(InflateOutcome::Damaged, "it ends inside its compressed data");
                break;
            }
        } else {
            result = failure(InflateOutcome::Damaged,
                             z.msg ? z.msg : "its compressed data are damaged");
            break;
        }
    }
    inflateEnd(&z);
    *total = count;
    return result;
}

Inflated inflateFrom(Packed& packed, uint64_t limit) {
    uint64_t total = 0;
    Inflated counted = pass(packed, limit, nullptr, &total);
    if (counted.outcome != InflateOutcome::Unpacked) return counted;
    Inflated stored;
    try {
        stored.bytes.resize((size_t)total);
    } catch (const std::bad_alloc&) {
        stored.outcome = InflateOutcome::Unreadable;
        stored.problem = "there is not enough memory to unpack it";
        return stored;
    }
    if (!packed.rewind()) {
        stored.problem = strerror(errno);
        return stored;
    }
    uint64_t again = 0;
    std::vector<unsigned char> bytes;
    bytes.swap(stored.bytes);
    stored = pass(packed, total, &bytes, &again);
    // A file that changed between the passes gives another count: no half-stored bytes.
    if (stored.outcome == InflateOutcome::Unpacked && again != total) {
        stored.outcome = InflateOutcome::Unreadable;
        stored.problem = "it changed while it was read";
    }
    if (stored.outcome == InflateOutcome::Unpacked) stored.bytes.swap(bytes);
    return stored;
}

}  // namespace

Inflated inflateCounted(int fd, uint64_t limit) {
    Packed packed;
    packed.fd = fd;
    if (rewindFile(fd) != 0) {
        Inflated failed;
        failed.problem = strerror(errno);
        return failed;
    }
    return inflateFrom(packed, limit);
}

Inflated inflateCounted(const unsigned char* data, size_t size, uint64_t limit) {
    Packed packed;
    packed.memory = data;
    packed.memorySize = size;
    return inflateFrom(packed, limit);
}
