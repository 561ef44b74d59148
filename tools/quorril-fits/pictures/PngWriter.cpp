// Grey PNG files of 8 and 16 bits through libpng. PNG stores the top row first: rows that
// come bottom first wait in a spill file until the last has come.
#include <string.h>

#include <memory>
#include <vector>

#include "HostError.h"
#include "output/FileWriter.h"
#include "pictures/PictureWriter.h"
#include "pictures/PngErrors.h"
#include "pictures/RowSpill.h"

namespace {

struct PngWriter : PictureWriter {
    PngWriter(OutputFile& output, const PictureShape& shape, RowArrival arrival)
        : output(output), shape(shape), writer(output.fd()) {
        if (arrival == RowArrival::BottomFirst) {
            spill.reset(new RowSpill(shape.rowBytes(), shape.height, output.name() + " cannot be written"));
        }
        records.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError,
                                              onPngWarning);
        records.info = records.png ? png_create_info_struct(records.png) : nullptr;
        if (!records.info) throw std::bad_alloc();
        png = records.png;
        info = records.info;
        png_set_write_fn(png, this, writeBytes, flushNothing);
        check(start());
    }

    static void writeBytes(png_structp png, png_bytep bytes, png_size_t count) {
        PngWriter* w = (PngWriter*)png_get_io_ptr(png);
        w->writer.append(bytes, count);
        if (w->writer.failed()) png_error(png, "the write failed");
    }
    static void flushNothing(png_structp) {}

    bool start() {
        if (setjmp(png_jmpbuf(png))) return false;
        png_set_IHDR(png, info, (png_uint_32)shape.width, (png_uint_32)shape.height, shape.bits,
                     PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (shape.bits == 16) png_set_swap(png);  // from the machine's order
        return true;
    }

    bool writeRow(const uint8_t* row) {
        if (setjmp(png_jmpbuf(png))) return false;
        png_write_row(png, (png_const_bytep)row);
        return true;
    }

    bool end() {
        if (setjmp(png_jmpbuf(png))) return false;
        png_write_end(png, nullptr);
        return true;
    }

    // A libpng failure is the write's failure when a write failed, else libpng's own.
    void check(bool done) {
        if (writer.failed()) output.fail(strerror(writer.error));
        if (!done) output.fail("libpng: " + errors.message);
    }

    void putRow(int32_t y, const uint8_t* row) override {
        (void)y;  // rows come in the order of the arrival given
        if (spill) spill->append(row);
        else check(writeRow(row));
    }

    int64_t finish(Progress& progress) override {
        if (spill) {
            spill->finishWriting();
            // The spill holds the rows bottom first: read it back from its end.
            std::vector<uint8_t> row(shape.rowBytes());
            for (int32_t y = 0; y < shape.height; ++y) {
                if (!spill->get(shape.height - 1 - y, row.data())) {
                    output.fail("its rows cannot be read back from the scratch file");
                }
                check(writeRow(row.data()));
                progress.stepDone();
            }
        }
        check(end());
        writer.flush();
        check(true);
        return writer.appended;
    }

    OutputFile& output;
    PictureShape shape;
    FileWriter writer;
    std::unique_ptr<RowSpill> spill;
    PngErrors errors;
    PngWriteRecords records;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

}  // namespace

std::unique_ptr<PictureWriter> openPngWriter(OutputFile& output, const PictureShape& shape,
                                             RowArrival arrival) {
    return std::unique_ptr<PictureWriter>(new PngWriter(output, shape, arrival));
}
