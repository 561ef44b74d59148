// Grey TIFF files, uncompressed: 8 and 16 bits unsigned, 32 bits signed (as FITS stores
// them), in the machine's byte order. The whole layout is fixed before the first row: the
// 8-byte header, one directory right after it, the strip table, then the strips top first.
// So each band of rows (one strip) has its place from the start, and comes in either order
// into a file, or in order to standard output, which cannot go back to a header.
#include <string.h>

#include <vector>

#include "output/FileWriter.h"
#include "pictures/PictureWriter.h"
#include "pictures/RowBands.h"

namespace {

// Strips of about this size: at most 32,768 of them for a picture of 2 GiB.
const size_t STRIP_BYTES = 1 << 16;

// TIFF's field types.
const uint16_t SHORT = 3, LONG = 4;

struct Bytes {
    std::vector<uint8_t> data;
    void put16(uint16_t v) { put(&v, 2); }
    void put32(uint32_t v) { put(&v, 4); }
    void put(const void* bytes, size_t count) {
        data.insert(data.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + count);
    }
    // A directory entry: a single SHORT is stored in the entry itself, padded to four bytes;
    // any other value is the entry's four bytes, the value itself or the offset of the
    // values, as the caller computed it.
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        if (type == SHORT && count == 1) {
            put16((uint16_t)value);
            put16(0);
        } else {
            put32(value);
        }
    }
};

struct TiffWriter : PictureWriter {
    TiffWriter(PictureOutput& output, const PictureShape& shape)
        : output(output), shape(shape), writer(output.fd(), !output.placesBytes()),
          bands(shape.rowBytes(), shape.height, STRIP_BYTES) {
        Bytes head = layout();
        writer.writeAt(0, head.data.data(), head.data.size());
        check();
    }

    // The header, the directory and the strip table; dataStart is where the strips begin.
    Bytes layout() {
        uint32_t strips = (uint32_t)((shape.height + bands.rowsPerBand() - 1) / bands.rowsPerBand());
        const uint16_t entries = 11;
        uint32_t directoryEnd = 8 + 2 + 12u * entries + 4;
        // One strip's offset and count stand in their entries; more go in two tables.
        uint32_t offsetsAt = directoryEnd, countsAt = directoryEnd + 4 * strips;
        dataStart = strips == 1 ? directoryEnd : directoryEnd + 8 * strips;
        uint32_t stripBytes = (uint32_t)bands.bandBytes(0);
        Bytes b;
        uint16_t byteOrder = 0x4949;  // "II"; read in the machine's order it is "II" or "MM"
        uint16_t probe = 1;
        if (*(uint8_t*)&probe == 0) byteOrder = 0x4D4D;
        b.put16(byteOrder);
        b.put16(42);
        b.put32(8);
        b.put16(entries);
        b.entry(256, LONG, 1, (uint32_t)shape.width);
        b.entry(257, LONG, 1, (uint32_t)shape.height);
        b.entry(258, SHORT, 1, (uint32_t)shape.bits);
        b.entry(259, SHORT, 1, 1);  // no compression
        b.entry(262, SHORT, 1, 1);  // black is zero
        b.entry(273, LONG, strips, strips == 1 ? (uint32_t)dataStart : offsetsAt);
        b.entry(277, SHORT, 1, 1);  // one sample a pixel
        b.entry(278, LONG, 1, (uint32_t)bands.rowsPerBand());
        b.entry(279, LONG, strips, strips == 1 ? (uint32_t)bands.bandBytes(0) : countsAt);
        b.entry(284, SHORT, 1, 1);  // samples of a pixel together
        b.entry(339, SHORT, 1, shape.isSigned ? 2 : 1);
        b.put32(0);  // no further directory
        if (strips > 1) {
            for (uint32_t k = 0; k < strips; ++k) b.put32((uint32_t)(dataStart + (int64_t)k * stripBytes));
            for (uint32_t k = 0; k < strips; ++k) b.put32((uint32_t)bands.bandBytes((int32_t)k));
        }
        return b;
    }

    void check() {
        if (writer.failed()) output.fail(strerror(writer.error));
    }

    void putRow(int32_t y, const uint8_t* row) override {
        memcpy(bands.slot(y), row, shape.rowBytes());
        int32_t band;
        if (!bands.rowDone(y, &band)) return;
        writer.writeAt(dataStart + (int64_t)band * (int64_t)bands.bandBytes(0), bands.data(),
                       bands.bandBytes(band));
        check();
    }

    int64_t finish(Progress&) override {
        writer.flush();
        check();
        return dataStart + (int64_t)shape.bytes();
    }

    PictureOutput& output;
    PictureShape shape;
    FileWriter writer;
    RowBands bands;
    int64_t dataStart = 0;
};

}  // namespace

std::unique_ptr<PictureWriter> openTiffWriter(PictureOutput& output, const PictureShape& shape) {
    return std::unique_ptr<PictureWriter>(new TiffWriter(output, shape));
}
