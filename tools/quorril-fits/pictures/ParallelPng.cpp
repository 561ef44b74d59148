#include "pictures/ParallelPng.h"

#include <string.h>
#include <zlib.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "pictures/PngRowFilters.h"

namespace {

const size_t kGroupBytes = 256 * 1024;
// What the groups in flight may hold together (each about four times its rows: raw,
// filtered, deflated, retried), so that pictures of very long rows stay in a 32-bit process.
const size_t kWaveBytes = 64 * 1024 * 1024;

// One group of rows: its raw rows (big-endian, the row above the group first) in, its
// piece of the zlib stream out.
struct Group {
    int32_t rowCount = 0;
    bool last = false;
    std::vector<uint8_t> raw;       // (rowCount + 1) rows: the row above, then the group's
    std::vector<uint8_t> filtered;  // rowCount x (1 + rowBytes)
    std::vector<uint8_t> piece;     // deflated
    std::vector<uint8_t> tried;     // the retry's piece, while it is compared
    uLong adler = 1;
    bool ok = false;
};

struct Picture {
    size_t rowBytes;
    size_t step;  // bytes per sample
    PngSettings settings;
};

void filterGroup(const Picture& p, int filter, Group* g) {
    std::vector<uint8_t> scratch(filter == kFilterPerRow ? p.rowBytes + 1 : 0);
    for (int32_t r = 0; r < g->rowCount; ++r) {
        const uint8_t* above = g->raw.data() + p.rowBytes * (size_t)r;
        const uint8_t* row = above + p.rowBytes;
        int f = filter == kFilterPerRow ? leastFilter(row, above, p.rowBytes, p.step,
                                                      scratch.data())
                                        : filter;
        filterRow(f, row, above, p.rowBytes, p.step,
                  g->filtered.data() + (1 + p.rowBytes) * (size_t)r);
    }
}

// Deflates the group's filtered bytes as raw deflate; a group that is not the last ends
// with a sync flush, so that the next piece starts on a byte boundary.
bool deflateGroup(const DeflateChoice& choice, bool last, const std::vector<uint8_t>& in,
                  std::vector<uint8_t>* out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, choice.level, Z_DEFLATED, -15, 8, choice.strategy) != Z_OK) {
        return false;
    }
    out->resize(deflateBound(&z, (uLong)in.size()) + 16);
    z.next_in = (Bytef*)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int result = deflate(&z, flush);
    bool done = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_out > 0);
    done = done && z.avail_in == 0;
    out->resize(z.total_out);
    deflateEnd(&z);
    return done;
}

// Whether string matching may pay on this group: always when the first choice shrank it
// below a third (rows that repeat themselves), else when its first sixteenth of rows,
// filtered for the retry and deflated at level 1, shrinks below retryBelow of the first
// choice's share. Noise gains nothing from matching (and costs zlib most there); smooth
// rows shrink by half or more.
bool retryPays(const Picture& p, const Group& g, size_t firstBytes) {
    const PngSettings& s = p.settings;
    if ((double)firstBytes < (double)g.filtered.size() / 3) return true;
    Group probe;
    probe.rowCount = g.rowCount / 16 > 0 ? g.rowCount / 16 : 1;
    size_t rawBytes = p.rowBytes * (size_t)(probe.rowCount + 1);
    probe.raw.assign(g.raw.begin(), g.raw.begin() + (ptrdiff_t)rawBytes);
    probe.filtered.resize((1 + p.rowBytes) * (size_t)probe.rowCount);
    filterGroup(p, s.retry.filter, &probe);
    DeflateChoice quick = {1, s.retry.strategy, s.retry.filter};
    if (!deflateGroup(quick, false, probe.filtered, &probe.piece)) return false;
    double probeRatio = (double)probe.piece.size() / (double)probe.filtered.size();
    double firstRatio = (double)firstBytes / (double)g.filtered.size();
    return probeRatio < s.retryBelow * firstRatio;
}

void compressGroup(const Picture& p, Group* g) {
    const PngSettings& s = p.settings;
    g->filtered.resize((1 + p.rowBytes) * (size_t)g->rowCount);
    filterGroup(p, s.first.filter, g);
    g->ok = deflateGroup(s.first, g->last, g->filtered, &g->piece);
    g->adler = adler32(1, g->filtered.data(), (uInt)g->filtered.size());
    if (!g->ok || !s.hasRetry || !retryPays(p, *g, g->piece.size())) return;
    if (s.retry.filter != s.first.filter) filterGroup(p, s.retry.filter, g);
    if (!deflateGroup(s.retry, g->last, g->filtered, &g->tried)) {
        g->ok = false;
        return;
    }
    if (g->tried.size() < g->piece.size()) {
        g->piece.swap(g->tried);
        g->adler = adler32(1, g->filtered.data(), (uInt)g->filtered.size());
    }
}

void put32(uint8_t* at, uint32_t v) {
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}

bool writeChunk(const PngByteSink& sink, const char* type, const uint8_t* data, size_t count) {
    uint8_t head[8];
    put32(head, (uint32_t)count);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (count) crc = crc32(crc, data, (uInt)count);
    uint8_t tail[4];
    put32(tail, (uint32_t)crc);
    return sink(head, 8) && (count == 0 || sink(data, count)) && sink(tail, 4);
}

// The host's row as PNG stores it: 16-bit samples big-endian.
void storeRow(const uint8_t* row, size_t rowBytes, size_t step, uint8_t* to) {
    if (step == 1) {
        memcpy(to, row, rowBytes);
        return;
    }
    for (size_t i = 0; i + 1 < rowBytes; i += 2) {
        uint16_t v;
        memcpy(&v, row + i, 2);
        to[i] = (uint8_t)(v >> 8);
        to[i + 1] = (uint8_t)v;
    }
}

}  // namespace

bool writeParallelPng(int32_t width, int32_t height, int bits, PngCompression mode,
                      int threads, const PngRowSource& rows, const PngByteSink& sink) {
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16)) return false;
    // A row and its filter byte must fit the 32-bit sizes of zlib and of a chunk.
    uint64_t rowBytes64 = (uint64_t)width * (uint64_t)(bits / 8);
    if (rowBytes64 + 1 > kWaveBytes / 4) return false;
    Picture p{(size_t)rowBytes64, (size_t)(bits / 8), pngSettingsFor(mode, bits)};
    int32_t rowsPerGroup = (int32_t)(kGroupBytes / (p.rowBytes + 1));
    if (rowsPerGroup < 1) rowsPerGroup = 1;
    if (threads < 1) threads = 1;
    size_t groupBytes = (size_t)rowsPerGroup * (p.rowBytes + 1);
    size_t inFlight = kWaveBytes / (4 * groupBytes);
    if (inFlight > (size_t)threads * 2) inFlight = (size_t)threads * 2;
    if (inFlight < 1) inFlight = 1;

    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t header[13];
    put32(header, (uint32_t)width);
    put32(header + 4, (uint32_t)height);
    header[8] = (uint8_t)bits;
    header[9] = 0;  // grey
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    if (!sink(kSignature, 8) || !writeChunk(sink, "IHDR", header, 13)) return false;
    // zlib's header: deflate with a 32 KiB window, no dictionary (0x7801 is a multiple of 31).
    static const uint8_t kZlibHeader[2] = {0x78, 0x01};
    if (!writeChunk(sink, "IDAT", kZlibHeader, 2)) return false;

    std::vector<Group> wave(inFlight);
    std::vector<uint8_t> above(p.rowBytes, 0);  // the row above the next group
    uLong adler = 1;
    for (int32_t next = 0; next < height;) {
        // Fill the wave on this thread, in row order, then compress it on every thread.
        size_t filled = 0;
        while (filled < wave.size() && next < height) {
            Group& g = wave[filled++];
            g.rowCount = height - next < rowsPerGroup ? height - next : rowsPerGroup;
            g.last = next + g.rowCount == height;
            g.raw.resize(p.rowBytes * (size_t)(g.rowCount + 1));
            memcpy(g.raw.data(), above.data(), p.rowBytes);
            for (int32_t r = 0; r < g.rowCount; ++r) {
                const uint8_t* row = rows(next + r);
                if (!row) return false;
                storeRow(row, p.rowBytes, p.step, g.raw.data() + p.rowBytes * (size_t)(r + 1));
            }
            memcpy(above.data(), g.raw.data() + p.rowBytes * (size_t)g.rowCount, p.rowBytes);
            next += g.rowCount;
        }
        std::atomic<size_t> taken(0);
        auto work = [&]() {
            for (size_t i; (i = taken++) < filled;) {
                try {
                    compressGroup(p, &wave[i]);
                } catch (const std::bad_alloc&) {
                    wave[i].ok = false;
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads && (size_t)t < filled; ++t) helpers.emplace_back(work);
        work();
        for (std::thread& h : helpers) h.join();
        for (size_t i = 0; i < filled; ++i) {
            Group& g = wave[i];
            if (!g.ok || !writeChunk(sink, "IDAT", g.piece.data(), g.piece.size())) return false;
            adler = adler32_combine(adler, g.adler, (z_off_t)g.filtered.size());
        }
    }
    uint8_t check[4];
    put32(check, (uint32_t)adler);
    return writeChunk(sink, "IDAT", check, 4) && writeChunk(sink, "IEND", nullptr, 0);
}
