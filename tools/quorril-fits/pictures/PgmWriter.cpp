// Binary PGM (P5): a short text header, then samples of one byte for an 8-bit picture, or
// of two bytes most significant first (maxval 65535) for a 16-bit one. Rows go to their place in the
// file a band at a time, so they may come in either order (in order to standard output).
#include <string.h>

#include <string>

#include "output/FileWriter.h"
#include "pictures/PictureWriter.h"
#include "pictures/RowBands.h"

namespace {

const size_t BAND_BYTES = 1 << 18;

struct PgmWriter : PictureWriter {
    PgmWriter(PictureOutput& output, const PictureShape& shape)
        : output(output), shape(shape), writer(output.fd(), !output.placesBytes()),
          bands(shape.rowBytes(), shape.height, BAND_BYTES) {
        header = "P5\n" + std::to_string(shape.width) + " " + std::to_string(shape.height) +
                 "\n" + (shape.bits == 8 ? "255" : "65535") + "\n";
        writer.writeAt(0, header.data(), header.size());
        check();
    }

    void putRow(int32_t y, const uint8_t* row) override {
        uint8_t* to = bands.slot(y);
        if (shape.bits == 16) {
            for (int32_t x = 0; x < shape.width; ++x) {
                uint16_t v;
                memcpy(&v, row + 2 * (size_t)x, 2);
                to[2 * (size_t)x] = (uint8_t)(v >> 8);
                to[2 * (size_t)x + 1] = (uint8_t)v;
            }
        } else {
            memcpy(to, row, shape.rowBytes());
        }
        int32_t band;
        if (!bands.rowDone(y, &band)) return;
        int64_t at = (int64_t)header.size() +
                     (int64_t)band * bands.rowsPerBand() * (int64_t)shape.rowBytes();
        writer.writeAt(at, bands.data(), bands.bandBytes(band));
        check();
    }

    int64_t finish(Progress&) override {
        writer.flush();
        check();
        return (int64_t)header.size() + (int64_t)shape.bytes();
    }

    void check() {
        if (writer.failed()) output.fail(strerror(writer.error));
    }

    PictureOutput& output;
    PictureShape shape;
    FileWriter writer;
    RowBands bands;
    std::string header;
};

}  // namespace

std::unique_ptr<PictureWriter> openPgmWriter(PictureOutput& output, const PictureShape& shape) {
    return std::unique_ptr<PictureWriter>(new PgmWriter(output, shape));
}
