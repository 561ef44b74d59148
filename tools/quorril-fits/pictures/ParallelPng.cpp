#include "pictures/ParallelPng.h"

#include <string.h>
#include <zlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "pictures/PngRowFilters.h"

namespace {

const size_t GROUP_BYTES = 256 * 1024;
// What the groups in flight and the threads compressing them may hold together (about
// twice a group's rows for each: raw and deflated; twice more for each thread: filtered
// and retried), so that pictures of very long rows stay in a 32-bit process.
const size_t WAVE_BYTES = 64 * 1024 * 1024;

// Bytes whose room is kept from use to use and never filled before it is written.
struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t room = 0;
    uint8_t* data() { return bytes.get(); }
    void makeRoom(size_t n) {
        if (n <= room) return;
        bytes.reset(new uint8_t[n]);
        room = n;
    }
};

// One group of rows: its raw rows (the row above the group first) in, its piece of the
// zlib stream out. The raw rows come in the host's order and are put in PNG's (16-bit
// samples big-endian) by the thread that compresses them.
struct Group {
    int32_t rowCount = 0;
    bool last = false;
    bool done = false;  // compressed, and not yet written; under the encoder's lock
    std::vector<uint8_t> raw;  // (rowCount + 1) rows: the row above, then the group's
    Buffer piece;              // deflated
    size_t filteredBytes = 0;  // rowCount x (1 + rowBytes), what the piece inflates to
    uLong adler = 1;
    bool ok = false;
};

// What a thread needs while it compresses a group: its rows filtered, and the retry's piece
// while it is compared.
struct Scratch {
    std::vector<uint8_t> filtered;
    Buffer tried;
    std::vector<uint8_t> magnitudes;  // for the filter of least sum of magnitudes
};

struct Picture {
    size_t rowBytes;
    size_t step;  // bytes per sample
    PngSettings settings;
};

// rowCount rows of raw (each below its row above) filtered into filtered.
void filterRows(const Picture& p, int filter, const uint8_t* raw, int32_t rowCount,
                std::vector<uint8_t>* filtered, std::vector<uint8_t>* magnitudes) {
    filtered->resize((1 + p.rowBytes) * (size_t)rowCount);
    if (filter == FILTER_PER_ROW) magnitudes->resize(p.rowBytes + 1);
    for (int32_t r = 0; r < rowCount; ++r) {
        const uint8_t* above = raw + p.rowBytes * (size_t)r;
        const uint8_t* row = above + p.rowBytes;
        int f = filter == FILTER_PER_ROW
                    ? leastFilter(row, above, p.rowBytes, p.step, magnitudes->data())
                    : filter;
        filterRow(f, row, above, p.rowBytes, p.step,
                  filtered->data() + (1 + p.rowBytes) * (size_t)r);
    }
}

// Deflates the filtered bytes as raw deflate; a group that is not the last ends with a sync
// flush, so that the next piece starts on a byte boundary.
bool deflateGroup(const DeflateChoice& choice, bool last, const std::vector<uint8_t>& in,
                  Buffer* out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, choice.level, Z_DEFLATED, -15, 8, choice.strategy) != Z_OK) {
        return false;
    }
    out->makeRoom(deflateBound(&z, (uLong)in.size()) + 16);
    z.next_in = (Bytef*)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->room;
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int result = deflate(&z, flush);
    bool done = last ? result == Z_STREAM_END : (result == Z_OK && z.avail_out > 0);
    done = done && z.avail_in == 0;
    out->size = z.total_out;
    deflateEnd(&z);
    return done;
}

// Whether string matching may pay on this group: always when the first choice shrank it
// below a third (rows that repeat themselves), else when its first sixteenth of rows,
// filtered for the retry and deflated at level 1, shrinks below retryBelow of the first
// choice's share. Noise gains nothing from matching (and costs zlib most there); smooth
// rows shrink by half or more.
bool retryPays(const Picture& p, const Group& g, Scratch* scratch) {
    const PngSettings& s = p.settings;
    double firstRatio = (double)g.piece.size / (double)g.filteredBytes;
    if (firstRatio < 1.0 / 3) return true;
    int32_t probeRows = g.rowCount / 16 > 0 ? g.rowCount / 16 : 1;
    std::vector<uint8_t> probe;
    filterRows(p, s.retry.filter, g.raw.data(), probeRows, &probe, &scratch->magnitudes);
    DeflateChoice quick = {1, s.retry.strategy, s.retry.filter};
    if (!deflateGroup(quick, false, probe, &scratch->tried)) return false;
    double probeRatio = (double)scratch->tried.size / (double)probe.size();
    return probeRatio < s.retryBelow * firstRatio;
}

void storeRows(const Picture& p, Group* g);

void compressGroup(const Picture& p, Group* g, Scratch* scratch) {
    const PngSettings& s = p.settings;
    storeRows(p, g);
    std::vector<uint8_t>& filtered = scratch->filtered;
    filterRows(p, s.first.filter, g->raw.data(), g->rowCount, &filtered, &scratch->magnitudes);
    g->filteredBytes = filtered.size();
    g->ok = deflateGroup(s.first, g->last, filtered, &g->piece);
    g->adler = adler32(1, filtered.data(), (uInt)filtered.size());
    if (!g->ok || !s.hasRetry || !retryPays(p, *g, scratch)) return;
    if (s.retry.filter != s.first.filter) {
        filterRows(p, s.retry.filter, g->raw.data(), g->rowCount, &filtered, &scratch->magnitudes);
    }
    if (!deflateGroup(s.retry, g->last, filtered, &scratch->tried)) {
        g->ok = false;
        return;
    }
    if (scratch->tried.size < g->piece.size) {
        std::swap(g->piece, scratch->tried);
        g->adler = adler32(1, filtered.data(), (uInt)filtered.size());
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

// The group's raw rows in place as PNG stores them: 16-bit samples big-endian.
void storeRows(const Picture& p, Group* g) {
    if (p.step == 1) return;
    uint8_t* at = g->raw.data();
    for (size_t i = 0, n = g->raw.size() & ~(size_t)1; i < n; i += 2) {
        uint16_t v;
        memcpy(&v, at + i, 2);
        at[i] = (uint8_t)(v >> 8);
        at[i + 1] = (uint8_t)v;
    }
}

}  // namespace

bool parallelPngTakes(int32_t width, int bits) {
    if (width <= 0 || (bits != 8 && bits != 16)) return false;
    // A row and its filter byte must leave room for four groups in the memory bound.
    return (uint64_t)width * (uint64_t)(bits / 8) + 1 <= WAVE_BYTES / 4;
}

// The groups live in a ring of slots; group number n (from the top, counted from 0) fills
// slot n % slots. The calling thread fills group `filling`, hands each full group to the
// helpers (`queued` counts the groups handed over, `taken` those a helper took) and writes
// the pieces in order (`written` counts them); a slot is filled again only once its
// earlier group is written.
struct ParallelPngEncoder::Work {
    Work(int32_t width, int32_t height, int bits, PngCompression mode, PngByteSink sink)
        : width(width), height(height), p{0, (size_t)(bits / 8), pngSettingsFor(mode, bits)},
          sink(std::move(sink)) {}

    int32_t width, height;
    Picture p;
    PngByteSink sink;
    int32_t rowsPerGroup = 1;
    std::vector<Group> slots;
    bool failed = false;
    bool started = false;
    int32_t rowsIn = 0;       // rows given so far
    int32_t rowsInGroup = 0;  // of them, in the group being filled
    uint64_t filling = 0;
    uint64_t written = 0;
    std::vector<uint8_t> above;  // the last row of the group before, as given
    Scratch ownScratch;          // for groups compressed on the calling thread
    uLong adler = 1;

    std::mutex lock;
    std::condition_variable groupQueued, groupDone;
    uint64_t queued = 0, taken = 0;
    bool stopping = false;
    std::vector<std::thread> helpers;

    Group& slot(uint64_t n) { return slots[(size_t)(n % slots.size())]; }

    void help() {
        Scratch scratch;
        for (;;) {
            Group* g;
            {
                std::unique_lock<std::mutex> hold(lock);
                groupQueued.wait(hold, [&] { return stopping || taken < queued; });
                if (stopping) return;
                g = &slot(taken++);
            }
            compressSafely(g, &scratch);
            {
                std::lock_guard<std::mutex> hold(lock);
                g->done = true;
            }
            groupDone.notify_all();
        }
    }

    void compressSafely(Group* g, Scratch* scratch) {
        try {
            compressGroup(p, g, scratch);
        } catch (const std::bad_alloc&) {
            g->ok = false;
        }
    }

    bool start() {
        static const uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        uint8_t header[13];
        put32(header, (uint32_t)width);
        put32(header + 4, (uint32_t)height);
        header[8] = (uint8_t)(p.step * 8);
        header[9] = 0;  // grey
        header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
        // zlib's header: deflate with a 32 KiB window, no dictionary (0x7801 is a multiple
        // of 31).
        static const uint8_t ZLIB_HEADER[2] = {0x78, 0x01};
        return sink(PNG_SIGNATURE, 8) && writeChunk(sink, "IHDR", header, 13) &&
               writeChunk(sink, "IDAT", ZLIB_HEADER, 2);
    }

    // Writes the oldest group's piece, once it is compressed (waiting for it when wait).
    // False when it is not ready yet, or failed.
    bool writeOldest(bool wait) {
        Group& g = slot(written);
        {
            std::unique_lock<std::mutex> hold(lock);
            if (wait) groupDone.wait(hold, [&] { return g.done; });
            if (!g.done) return false;
            g.done = false;
        }
        if (!g.ok || !writeChunk(sink, "IDAT", g.piece.data(), g.piece.size)) {
            failed = true;
            return false;
        }
        adler = adler32_combine(adler, g.adler, (z_off_t)g.filteredBytes);
        ++written;
        return true;
    }

    void handOver(Group* g) {
        if (helpers.empty()) {
            compressSafely(g, &ownScratch);
            g->done = true;
        } else {
            {
                std::lock_guard<std::mutex> hold(lock);
                ++queued;
            }
            groupQueued.notify_one();
        }
        ++filling;
        // Whatever is ready goes out now, so that pieces do not wait in memory.
        while (!failed && written < filling && writeOldest(false)) {
        }
    }

    void beginGroup(Group* g) {
        g->rowCount = height - rowsIn < rowsPerGroup ? height - rowsIn : rowsPerGroup;
        g->last = rowsIn + g->rowCount == height;
        g->raw.resize(p.rowBytes * (size_t)(g->rowCount + 1));
        memcpy(g->raw.data(), above.data(), p.rowBytes);
    }

    bool putRow(const uint8_t* row) {
        if (failed || rowsIn >= height) return fail();
        if (!started) {
            started = true;
            if (!start()) return fail();
        }
        Group& g = slot(filling);
        if (rowsInGroup == 0) {
            while (filling - written >= slots.size()) {
                if (!writeOldest(true)) return fail();
            }
            beginGroup(&g);
        }
        uint8_t* at = g.raw.data() + p.rowBytes * (size_t)(rowsInGroup + 1);
        memcpy(at, row, p.rowBytes);
        ++rowsIn;
        if (++rowsInGroup == g.rowCount) {
            memcpy(above.data(), at, p.rowBytes);
            rowsInGroup = 0;
            handOver(&g);
        }
        return !failed;
    }

    bool finish() {
        if (failed || rowsIn != height) return fail();
        while (written < filling) {
            if (!writeOldest(true)) return fail();
        }
        uint8_t check[4];
        put32(check, (uint32_t)adler);
        if (!writeChunk(sink, "IDAT", check, 4) || !writeChunk(sink, "IEND", nullptr, 0)) {
            return fail();
        }
        return true;
    }

    bool fail() {
        failed = true;
        return false;
    }

    void stopHelpers() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        groupQueued.notify_all();
        for (std::thread& h : helpers) h.join();
        helpers.clear();
    }
};

ParallelPngEncoder::ParallelPngEncoder(int32_t width, int32_t height, int bits,
                                       PngCompression mode, int threads, PngByteSink sink)
    : work(new Work(width, height, bits, mode, std::move(sink))) {
    Work& w = *work;
    if (height <= 0 || !parallelPngTakes(width, bits)) {
        w.failed = true;
        return;
    }
    w.p.rowBytes = (size_t)width * w.p.step;
    w.rowsPerGroup = (int32_t)(GROUP_BYTES / (w.p.rowBytes + 1));
    if (w.rowsPerGroup < 1) w.rowsPerGroup = 1;
    if (threads < 1) threads = 1;
    size_t groupBytes = (size_t)w.rowsPerGroup * (w.p.rowBytes + 1);
    // Each slot holds about two groups' bytes, each helper two more: no more helpers than
    // slots, and together within WAVE_BYTES.
    size_t slots = WAVE_BYTES / (4 * groupBytes);
    if (slots > (size_t)threads * 2) slots = (size_t)threads * 2;
    if (slots < 1) slots = 1;
    w.slots.resize(slots);
    w.above.assign(w.p.rowBytes, 0);
    // Helpers, as many as start: even one lets the rows come while a group is compressed.
    // Without any, the calling thread compresses each group as it is full.
    for (int t = 0; slots > 1 && t < threads && (size_t)t < slots; ++t) {
        try {
            w.helpers.emplace_back([&w] { w.help(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

ParallelPngEncoder::~ParallelPngEncoder() { work->stopHelpers(); }

bool ParallelPngEncoder::putRow(const uint8_t* row) { return work->putRow(row); }

bool ParallelPngEncoder::finish() { return work->finish(); }

bool writeParallelPng(int32_t width, int32_t height, int bits, PngCompression mode,
                      int threads, const PngRowSource& rows, const PngByteSink& sink) {
    ParallelPngEncoder encoder(width, height, bits, mode, threads, sink);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows(y);
        if (!row || !encoder.putRow(row)) return false;
    }
    return encoder.finish();
}
