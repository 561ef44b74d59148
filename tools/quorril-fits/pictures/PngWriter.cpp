// Grey PNG files of 8 and 16 bits through the parallel encoder (ParallelPng.h), rows top
// first, bytes appended in order.
#include <string.h>

#include "HostError.h"
#include "output/FileWriter.h"
#include "pictures/ParallelPng.h"
#include "pictures/PictureWriter.h"

namespace {

struct PngWriter : PictureWriter {
    PngWriter(PictureOutput& output, const PictureShape& shape, const PngChoice& choice)
        : output(output), writer(output.fd(), !output.placesBytes()),
          encoder(shape.width, shape.height, shape.bits, choice.mode, choice.threads,
                  [this](const uint8_t* bytes, size_t count) {
                      writer.append(bytes, count);
                      return !writer.failed();
                  }) {
        if (!parallelPngTakes(shape.width, shape.bits)) {
            output.fail("a PNG row of " + std::to_string(shape.rowBytes()) + " bytes is more "
                        "than quorril-fits writes (16 MiB); write a TIFF");
        }
    }

    // The encoder fails for a write that failed, or for want of memory.
    void check(bool done) {
        if (writer.failed()) output.fail(strerror(writer.error));
        if (!done) throw std::bad_alloc();
    }

    void putRow(int32_t y, const uint8_t* row) override {
        (void)y;  // rows come top first
        check(encoder.putRow(row));
    }

    int64_t finish(Progress&) override {
        check(encoder.finish());
        writer.flush();
        check(true);
        return writer.appended;
    }

    PictureOutput& output;
    FileWriter writer;
    ParallelPngEncoder encoder;
};

}  // namespace

std::unique_ptr<PictureWriter> openPngWriter(PictureOutput& output, const PictureShape& shape,
                                             const PngChoice& choice) {
    return std::unique_ptr<PictureWriter>(new PngWriter(output, shape, choice));
}
