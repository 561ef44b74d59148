/*
 * Turns compressed TIFF strips back into rows of samples, one decoder serving many strips in turn.
 * begin places the strip and resets the scheme's own state; each take then goes on where the last
 * one stopped, so rows come in order. The decoders share the window chunk[at, filled), moving at
 * forward as they consume bytes and calling refill once it meets filled. A short or damaged strip
 * makes take return false with problem set.
 */
#include "pictures/TiffStripDecoders.h"

#include <string.h>
#include <zlib.h>

#include "HostError.h"

namespace {

const size_t CHUNK_BYTES = 1 << 16;
const uint32_t LZW = 5, DEFLATE = 8, OLD_DEFLATE = 32946, PACKBITS = 32773;

struct Deflate : StripDecoder {
    explicit Deflate(ReadBytes read) : StripDecoder(read) {
        mostPerByte = 1032;  // zlib's largest ratio
        if (inflateInit(&z) != Z_OK) throw HostError(EXIT_REFUSED, "zlib cannot be started");
    }
    ~Deflate() override { inflateEnd(&z); }
    void restart() override {
        inflateReset(&z);
        ended = false;
    }

    bool take(uint8_t* into, size_t count) override {
        z.next_out = into;
        z.avail_out = (uInt)count;
        while (z.avail_out > 0) {
            // ended is tested first: bytes after the stream's end are not inflated, even when the
            // chunk still holds some.
            if (ended || (at == filled && !refill())) {
                problem = "holds fewer rows than it should";
                return false;
            }
            z.next_in = chunk.data() + at;
            z.avail_in = (uInt)(filled - at);
            // With input in hand and room for output, inflate either moves on or fails.
            int result = inflate(&z, Z_NO_FLUSH);
            at = filled - z.avail_in;
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK) {
                problem = std::string("cannot be inflated: ") +
                          (z.msg ? z.msg : "zlib's stream is damaged");
                return false;
            }
        }
        return true;
    }

    z_stream z = {};
    bool ended = false;
};

// TIFF's LZW: codes of 9 to 12 bits, high bit first, each width taken one code early, as
// libtiff reads them. A strip begins with a Clear code; a code beyond the table, or a table
// that grows beyond libtiff's, is damage.
struct Lzw : StripDecoder {
    static const int CLEAR = 256, END = 257, FIRST = 258, TABLE = 5119;
    struct Code {
        // prefix is the code of the string without its last byte, suffix that byte; first saves a
        // walk down the chain when a new entry needs it.
        uint16_t prefix, length;
        uint8_t suffix, first;
    };

    explicit Lzw(ReadBytes read) : StripDecoder(read), table(TABLE) {
        // A code of 9 bits or more gives at most the longest string of the table.
        mostPerByte = TABLE * 8 / 9 + 1;
        // These 256 entries outlive a Clear, which only moves next back; higher ones are written
        // again before a code may name them.
        for (int c = 0; c < 256; ++c) table[c] = Code{0, 1, (uint8_t)c, (uint8_t)c};
    }
    void restart() override {
        bits = 9;
        next = FIRST;
        old = -1;
        cleared = ended = checked = false;
        buffer = 0;
        buffered = 0;
        pending.clear();
        pendingAt = 0;
    }

    bool fail(const char* why) {
        problem = why;
        return false;
    }

    bool nextCode(int* code) {
        // At most 19 unused bits are held; used ones stay above them until the mask drops them.
        // With 9-bit codes, bytes 0x80 0x00 give 0x8000 >> 7 = 256, Clear, and 7 bits remain.
        while (buffered < bits) {
            if (at == filled && !refill()) return false;
            buffer = buffer << 8 | chunk[at++];
            buffered += 8;
        }
        *code = (int)(buffer >> (buffered - bits)) & ((1 << bits) - 1);
        buffered -= bits;
        return true;
    }

    bool take(uint8_t* into, size_t count) override {
        if (!checked) {
            checked = true;
            if (at == filled) refill();
            // A Clear code packed low bit first starts with 0x00, then a byte with bit 0 set; high
            // bit first it starts with 0x80.
            if (filled - at >= 2 && chunk[at] == 0 && (chunk[at + 1] & 1)) {
                return fail("is LZW of the old kind, codes low bit first, which is not read");
            }
        }
        while (count > 0) {
            // A string can be longer than the rest of the row; what remains of it opens the next
            // row before another code is read.
            if (pendingAt < pending.size()) {
                size_t n = pending.size() - pendingAt < count ? pending.size() - pendingAt : count;
                memcpy(into, pending.data() + pendingAt, n);
                into += n;
                count -= n;
                pendingAt += n;
                continue;
            }
            int code;
            if (ended || !nextCode(&code)) return fail("holds fewer rows than it should");
            if (code == END) {
                ended = true;
            } else if (code == CLEAR) {
                bits = 9;
                next = FIRST;
                old = -1;
                cleared = true;
            } else if (!cleared) {
                return fail("cannot be decoded: it does not begin with LZW's Clear code");
            } else if (old < 0) {
                // The first code after Clear has no string before it to extend, so it must be a
                // plain byte and adds no entry.
                if (code > 255) return fail("cannot be decoded: an LZW code beyond its table");
                spell(code);
                old = code;
            } else {
                if (code > next) return fail("cannot be decoded: an LZW code beyond its table");
                if (next >= TABLE) return fail("cannot be decoded: its LZW table overflows");
                const Code& before = table[old];
                // code == next names the entry being made here, whose last byte is then its own
                // first: after Clear, codes 65 and 258 make entry 258 the bytes 65, 65.
                uint8_t suffix = code < next ? table[code].first : before.first;
                table[next] =
                    Code{(uint16_t)old, (uint16_t)(before.length + 1), suffix, before.first};
                // With 9 bits, writing entry 510 makes next 511, above 512 - 2, so the following
                // code has 10 bits.
                if (++next > (1 << bits) - 2 && bits < 12) ++bits;
                // Only after the entry is stored, since code may be that entry.
                spell(code);
                old = code;
            }
        }
        return true;
    }

    // The string of a code, into pending.
    void spell(int code) {
        pending.resize(table[code].length);
        // Filled from the end, as an entry knows only its last byte and its prefix; the length
        // stops the walk.
        for (size_t k = pending.size(); k-- > 0; code = table[code].prefix) {
            pending[k] = table[code].suffix;
        }
        pendingAt = 0;
    }

    std::vector<Code> table;
    int bits = 9, next = FIRST, old = -1, buffered = 0;
    uint32_t buffer = 0;
    bool cleared = false, ended = false, checked = false;
    std::vector<uint8_t> pending;
    size_t pendingAt = 0;
};

// PackBits, a row at a time as libtiff decodes it: a run that goes beyond the row is cut
// there, and the bytes of a literal run beyond it begin the next row.
struct PackBits : StripDecoder {
    explicit PackBits(ReadBytes read) : StripDecoder(read) { mostPerByte = 64; }
    void restart() override {}

    bool nextByte(uint8_t* b) {
        if (at == filled && !refill()) return false;
        *b = chunk[at++];
        return true;
    }

    bool take(uint8_t* into, size_t count) override {
        while (count > 0) {
            uint8_t head, b = 0;
            if (!nextByte(&head)) break;
            // Heads 0 to 127 announce head + 1 literal bytes; 254 becomes -2, one byte given 3
            // times.
            int n = head < 128 ? head : head - 256;
            if (n == -128) continue;
            size_t run = n < 0 ? (size_t)(1 - n) : (size_t)n + 1;
            if (run > count) run = count;
            for (size_t k = 0; k < run; ++k) {
                if ((n >= 0 || k == 0) && !nextByte(&b)) {
                    problem = "holds fewer rows than it should";
                    return false;
                }
                into[k] = b;
            }
            into += run;
            count -= run;
        }
        if (count > 0) problem = "holds fewer rows than it should";
        return count == 0;
    }
};

}  // namespace

StripDecoder::StripDecoder(ReadBytes read) : read(read), chunk(CHUNK_BYTES) {}

void StripDecoder::begin(uint64_t at_, uint64_t bytes) {
    offset = at_;
    left = bytes;
    at = filled = 0;
    problem.clear();
    restart();
}

bool StripDecoder::refill() {
    if (left == 0) return false;
    // At least 1, so true promises a byte at chunk[0]; a strip of 100,000 bytes comes as 65,536,
    // then 34,464.
    size_t n = left < chunk.size() ? (size_t)left : chunk.size();
    read(offset, chunk.data(), n);
    offset += n;
    left -= n;
    at = 0;
    filled = n;
    return true;
}

bool tiffCompressionDecoded(uint32_t compression) {
    return compression == DEFLATE || compression == OLD_DEFLATE || compression == LZW ||
           compression == PACKBITS;
}

std::unique_ptr<StripDecoder> openStripDecoder(uint32_t compression, ReadBytes read) {
    if (compression == LZW) return std::unique_ptr<StripDecoder>(new Lzw(read));
    if (compression == PACKBITS) return std::unique_ptr<StripDecoder>(new PackBits(read));
    // Any other number lands here, so a new scheme needs its own line above as well as a place in
    // tiffCompressionDecoded.
    return std::unique_ptr<StripDecoder>(new Deflate(read));
}
