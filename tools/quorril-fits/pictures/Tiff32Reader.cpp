#include "pictures/Tiff32Reader.h"

#include <errno.h>
#include <string.h>

#include <utility>
#include <vector>

#include "HostError.h"
#include "PlatformCalls.h"
#include "Progress.h"
#include "Retry.h"
#include "pictures/RowSpill.h"
#include "pictures/TiffChain.h"
#include "pictures/TiffStripDecoders.h"
#include "pictures/Turn.h"

namespace {

// Uncompressed rows are read at most about this many bytes at a time.
const size_t BAND_BYTES = 1 << 20;

const uint16_t TAG_WIDTH = 256, TAG_HEIGHT = 257, TAG_BITS = 258, TAG_COMPRESSION = 259,
               TAG_PHOTOMETRIC = 262, TAG_STRIP_OFFSETS = 273, TAG_ORIENTATION = 274,
               TAG_SAMPLES = 277, TAG_ROWS_PER_STRIP = 278, TAG_STRIP_BYTES = 279,
               TAG_PREDICTOR = 317, TAG_TILE_WIDTH = 322, TAG_TILE_LENGTH = 323,
               TAG_TILE_OFFSETS = 324, TAG_SAMPLE_FORMAT = 339;
const uint32_t NO_COMPRESSION = 1, PACKBITS = 32773;

// The file's bytes, every read checked against the file's size.
struct Source {
    const InputFile& input;
    bool bigEndian = false;

    [[noreturn]] void damaged(const std::string& what) const {
        refusePicture(input, shortReadReason(input, "it is damaged or truncated (" + what + ")"));
    }

    // All of count bytes at offset, or a refusal: `what` names them ("strip 3").
    void read(uint64_t offset, void* into, size_t count, const std::string& what) const {
        if (offset > (uint64_t)input.size || count > (uint64_t)input.size - offset) {
            damaged(what + " lies beyond the end of the file");
        }
        uint8_t* to = (uint8_t*)into;
        while (count > 0) {
            int64_t n =
                retryInterrupted([&] { return readFileAt(input.fd, to, count, (int64_t)offset); });
            if (n < 0) {
                throw HostError(EXIT_REFUSED, input.name + " cannot be read: " + strerror(errno));
            }
            if (n == 0) damaged(what + " lies beyond the end of the file");
            to += n;
            count -= (size_t)n;
            offset += (uint64_t)n;
        }
    }

    uint16_t u16(const uint8_t* b) const {
        return (uint16_t)(bigEndian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
    }
    uint32_t u32(const uint8_t* b) const {
        return bigEndian ? (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]
                         : (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | b[0];
    }
};

// A directory entry of one of the tags read. Only integers of 32 bits at most are numbers
// here; an entry of another type is passed over, as if it were not there.
struct Entry {
    bool present = false;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t field[4] = {};  // the values themselves when they fit its four bytes, else their offset
};

// BYTE, SHORT and LONG, and their signed kinds (SBYTE, SSHORT, SLONG), which libtiff takes
// for these tags too.
size_t bytesOfType(uint16_t type) {
    return type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 0;
}

// The values of an entry, read from the file a block at a time as they are asked for.
struct Values {
    Values(const Source& source, const Entry& entry, uint32_t wanted, const char* name)
        : source(source), entry(entry), size(bytesOfType(entry.type)), name(name) {
        if (!entry.present || size == 0 || entry.count < wanted) {
            source.damaged(std::string("its ") + name + " are fewer than its strips");
        }
        inField = (uint64_t)entry.count * size <= 4;
        if (!inField) {
            start = source.u32(entry.field);
            uint64_t bytes = (uint64_t)wanted * size;
            if (start > (uint64_t)source.input.size ||
                bytes > (uint64_t)source.input.size - start) {
                source.damaged(std::string("its ") + name + " lie beyond the end of the file");
            }
        }
    }

    // Value k, negative only for a signed type.
    int64_t at(uint32_t k) {
        const uint8_t* b;
        if (inField) {
            b = entry.field + k * size;
        } else {
            uint64_t offset = start + (uint64_t)k * size;
            if (offset < blockStart || offset + size > blockStart + block.size()) {
                uint64_t end = start + (uint64_t)entry.count * size;
                uint64_t last =
                    end < (uint64_t)source.input.size ? end : (uint64_t)source.input.size;
                block.resize((size_t)(last - offset < 4096 ? last - offset : 4096));
                source.read(offset, block.data(), block.size(), std::string("its ") + name);
                blockStart = offset;
            }
            b = block.data() + (offset - blockStart);
        }
        uint32_t v = size == 1 ? b[0] : size == 2 ? source.u16(b) : source.u32(b);
        if (entry.type < 6) return v;
        return size == 1 ? (int8_t)v : size == 2 ? (int16_t)v : (int64_t)(int32_t)v;
    }

    const Source& source;
    Entry entry;
    size_t size;
    const char* name;
    bool inField = true;
    uint64_t start = 0;
    std::vector<uint8_t> block;
    uint64_t blockStart = 0;
};

// The tags of the page that the reader reads.
struct Directory {
    Entry width, height, bits, compression, photometric, stripOffsets, orientation, samples,
        rowsPerStrip, stripBytes, predictor, tiles, sampleFormat;

    Entry* of(uint16_t tag) {
        switch (tag) {
        case TAG_WIDTH: return &width;
        case TAG_HEIGHT: return &height;
        case TAG_BITS: return &bits;
        case TAG_COMPRESSION: return &compression;
        case TAG_PHOTOMETRIC: return &photometric;
        case TAG_STRIP_OFFSETS: return &stripOffsets;
        case TAG_ORIENTATION: return &orientation;
        case TAG_SAMPLES: return &samples;
        case TAG_ROWS_PER_STRIP: return &rowsPerStrip;
        case TAG_STRIP_BYTES: return &stripBytes;
        case TAG_PREDICTOR: return &predictor;
        case TAG_TILE_WIDTH:
        case TAG_TILE_LENGTH:
        case TAG_TILE_OFFSETS: return &tiles;
        case TAG_SAMPLE_FORMAT: return &sampleFormat;
        default: return nullptr;
        }
    }
};

// The value of a tag of one value, or `absent` when there is none, or the entry holds
// another count of values (libtiff then passes the tag over), or it is negative (none of
// these tags can be).
uint32_t singleValue(const Source& source, const Entry& e, uint32_t absent) {
    if (!e.present || bytesOfType(e.type) == 0 || e.count != 1) return absent;
    Values values(source, e, 1, "tag values");
    int64_t v = values.at(0);
    return v < 0 ? absent : (uint32_t)v;
}

// The first value of a tag of a value per sample (or, for the compression, of either kind),
// or `absent`: every value must lie in the file, as libtiff reads them all.
uint32_t perSampleValue(const Source& source, const Entry& e, uint32_t absent) {
    if (!e.present || bytesOfType(e.type) == 0 || e.count == 0) return absent;
    Values values(source, e, e.count, "tag values");
    int64_t v = values.at(0);
    return v < 0 ? absent : (uint32_t)v;
}

// Value k of a strip table; a negative one is damage.
uint64_t stripValue(const Source& source, Values& values, uint32_t k) {
    int64_t v = values.at(k);
    if (v < 0) source.damaged(std::string("its ") + values.name + " are negative");
    return (uint64_t)v;
}

Directory readDirectory(const Source& source, uint32_t offset) {
    uint8_t count[2];
    source.read(offset, count, 2, "its directory");
    std::vector<uint8_t> entries(12 * (size_t)source.u16(count));
    source.read((uint64_t)offset + 2, entries.data(), entries.size(), "its directory");
    Directory d;
    for (size_t k = 0; k < entries.size(); k += 12) {
        Entry* e = d.of(source.u16(&entries[k]));
        // A tag given twice: the first counts.
        if (!e || e->present) continue;
        e->type = source.u16(&entries[k + 2]);
        if (bytesOfType(e->type) == 0) continue;
        e->present = true;
        e->count = source.u32(&entries[k + 4]);
        memcpy(e->field, &entries[k + 8], 4);
    }
    return d;
}

// Samples of the file's byte order into the machine's, each row's differences summed up
// first when the strip was stored with the horizontal predictor.
void toSamples(const Source& source, const uint8_t* from, uint8_t* to, int32_t width,
               bool differences) {
    uint32_t sum = 0;
    for (int32_t x = 0; x < width; ++x) {
        uint32_t v = source.u32(from + 4 * (size_t)x);
        if (differences) v = sum += v;
        memcpy(to + 4 * (size_t)x, &v, 4);
    }
}

// The file's byte order from its header, and the directory of the page asked, after
// counting every page into *pages.
Directory pageDirectory(Source& source, int32_t page, int64_t* pages) {
    TiffChain chain = walkTiffChain(source.input, page);
    source.bigEndian = chain.bigEndian;
    *pages = chain.pages;
    return readDirectory(source, chain.pageAt);
}

// One sample a pixel, of 32-bit integers, unsigned or signed.
bool hasWordSamples(const Source& source, const Directory& d) {
    uint32_t format = perSampleValue(source, d.sampleFormat, 1);
    return singleValue(source, d.samples, 1) == 1 && perSampleValue(source, d.bits, 1) == 32 &&
           (format == 1 || format == 2);
}

}  // namespace

bool tiffPageHas32BitIntegers(const InputFile& input, int32_t page) {
    try {
        Source source{input};
        int64_t pages = 0;
        Directory d = pageDirectory(source, page, &pages);
        return page <= pages && hasWordSamples(source, d);
    } catch (const HostError&) {
        return false;
    }
}

std::unique_ptr<PictureRows> readTiff32Rows(const InputFile& input, int32_t page,
                                            const ShapeCheck& check) {
    Source source{input};
    auto refuse = [&](const std::string& why) { refusePicture(input, why); };
    int64_t pages = 0;
    Directory d = pageDirectory(source, page, &pages);
    checkPageChoice(input, pages, page);

    uint32_t samples = singleValue(source, d.samples, 1);
    uint32_t photometric = singleValue(source, d.photometric, 1);
    if (samples != 1 || photometric > 1) {
        refuse(samples == 2 ? "it has an alpha channel; only grey pictures without one are saved"
                            : "it is a colour picture; only grey pictures are saved");
    }
    if (photometric == 0) refuse("it stores white as 0; only black as 0 is read");
    uint32_t bits = perSampleValue(source, d.bits, 1),
             format = perSampleValue(source, d.sampleFormat, 1);
    if (!hasWordSamples(source, d)) refuseTiffSamples(input, bits, format);
    if (d.tiles.present) refuse("it is tiled; only TIFF files in strips are read");
    if (!d.width.present || !d.height.present) source.damaged("it gives no width or no height");
    uint32_t width = singleValue(source, d.width, 0), height = singleValue(source, d.height, 0);
    if (width > INT32_MAX || height > INT32_MAX) refuse("it is too large");
    if (width == 0 || height == 0) {
        refuse("it is empty (" + std::to_string(width) + " x " + std::to_string(height) +
               " samples)");
    }
    // A value beyond 1 to 8 is taken as 1, as libtiff and Pillow take it.
    Turn turn;
    if (!turnOfOrientation((int32_t)singleValue(source, d.orientation, 1), &turn)) {
        turnOfOrientation(1, &turn);
    }

    uint32_t compression = perSampleValue(source, d.compression, NO_COMPRESSION);
    bool compressed = compression != NO_COMPRESSION;
    if (compressed && !tiffCompressionDecoded(compression)) {
        refuse("its samples are compressed with TIFF's scheme " + std::to_string(compression) +
               "; 32-bit samples are read uncompressed, or compressed with Deflate, LZW or "
               "PackBits");
    }
    // libtiff takes the predictor for the schemes it was made for, not for PackBits.
    bool predicted = compressed && compression != PACKBITS;
    uint32_t predictor = predicted ? singleValue(source, d.predictor, 1) : 1;
    if (predictor != 1 && predictor != 2) {
        refuse("its samples are stored with TIFF's predictor " + std::to_string(predictor) +
               "; 32-bit samples are read with none or with horizontal differences (2)");
    }

    std::unique_ptr<SpilledRows> rows(new SpilledRows(input));
    PictureShape& shape = rows->shape;
    shape.width = (int32_t)width;
    shape.height = (int32_t)height;
    shape.bits = 32;
    shape.isSigned = format == 2;
    PictureShape seen = shape;  // as the picture is meant to be seen
    if (turn.transposed) std::swap(seen.width, seen.height);
    check(seen);
    uint64_t rowBytes64 = 4 * (uint64_t)width;
    if (rowBytes64 > INT32_MAX) refuse("it is too large");
    size_t rowBytes = (size_t)rowBytes64;

    uint32_t perStrip = singleValue(source, d.rowsPerStrip, UINT32_MAX);
    if (perStrip == 0) source.damaged("its strips hold no rows");
    if (perStrip > height) perStrip = height;
    uint32_t strips = (uint32_t)(((uint64_t)height + perStrip - 1) / perStrip);
    Values offsets(source, d.stripOffsets, strips, "strip offsets");
    // An uncompressed strip is read for its rows whatever its byte count says, as libtiff
    // reads a single strip whose count is missing or wrong.
    std::unique_ptr<Values> counts;
    if (compressed) counts.reset(new Values(source, d.stripBytes, strips, "strip byte counts"));
    std::unique_ptr<StripDecoder> decoder;
    if (compressed) {
        decoder = openStripDecoder(compression, [&](uint64_t at, uint8_t* into, size_t count) {
            source.read(at, into, count, "a strip");
        });
    }

    // A row is allocated only once the file is seen to hold what makes it: its bytes, or a
    // compressed strip long enough to give them.
    uint64_t size = (uint64_t)input.size, firstAt = stripValue(source, offsets, 0);
    uint64_t firstBytes = firstAt < size ? size - firstAt : 0;
    if (compressed && stripValue(source, *counts, 0) < firstBytes) {
        firstBytes = stripValue(source, *counts, 0);
    }
    if (firstBytes * (compressed ? decoder->mostPerByte : 1) < rowBytes) {
        source.damaged(compressed ? "strip 1 holds fewer rows than it should"
                                  : "strip 1 lies beyond the end of the file");
    }
    rows->spill.reset(new RowSpill(rowBytes, shape.height, input.name + " cannot be saved"));
    size_t bandRows = rowBytes < BAND_BYTES ? BAND_BYTES / rowBytes : 1;
    std::vector<uint8_t> band(bandRows * rowBytes), row(rowBytes);
    Progress progress("reading " + input.name, shape.height);
    for (uint32_t s = 0; s < strips; ++s) {
        std::string what = "strip " + std::to_string(s + 1);
        uint32_t top = s * perStrip;
        uint32_t count = height - top < perStrip ? height - top : perStrip;
        uint64_t offset = stripValue(source, offsets, s);
        if (compressed) {
            uint64_t bytes = stripValue(source, *counts, s);
            if (offset > size || bytes > size - offset) {
                source.damaged(what + " lies beyond the end of the file");
            }
            decoder->begin(offset, bytes);
        }
        for (uint32_t done = 0; done < count;) {
            uint32_t take = count - done < bandRows ? count - done : (uint32_t)bandRows;
            if (!compressed) {
                source.read(offset + (uint64_t)done * rowBytes, band.data(), take * rowBytes, what);
            }
            // Compressed rows one at a time, as libtiff decodes them (a PackBits run ends
            // with its row).
            for (uint32_t k = 0; compressed && k < take; ++k) {
                if (!decoder->take(band.data() + k * rowBytes, rowBytes)) {
                    source.damaged(what + " " + decoder->problem);
                }
            }
            for (uint32_t k = 0; k < take; ++k) {
                toSamples(source, band.data() + k * rowBytes, row.data(), shape.width,
                          predictor == 2);
                addRowToRange(shape, row.data(), &rows->range);
                rows->spill->append(row.data());
                progress.stepDone();
            }
            done += take;
        }
    }
    rows->finishTurned(turn);
    return std::unique_ptr<PictureRows>(rows.release());
}
