// Grey TIFF files through libtiff, uncompressed: 8 and 16 bits unsigned, 32 bits signed (as
// FITS stores them). Each band of rows is one strip, written as it completes, so rows may
// come in either order; the strips then lie in the file in the order they came.
#include <string.h>

#include "HostError.h"
#include "pictures/PictureWriter.h"
#include "pictures/RowBands.h"
#include "pictures/TiffIo.h"

namespace {

// Strips of about this size: at most 32,768 of them for a picture of 2 GiB.
const size_t STRIP_BYTES = 1 << 16;

struct TiffWriter : PictureWriter {
    TiffWriter(OutputFile& output, const PictureShape& shape)
        : output(output), shape(shape), writer(output.fd()),
          bands(shape.rowBytes(), shape.height, STRIP_BYTES) {
        io.fd = output.fd();
        io.writer = &writer;
        tiff = openTiff(output.name(), "w", &io);
        if (!tiff) fail();
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)shape.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)shape.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, shape.isSigned ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, (uint32_t)bands.rowsPerBand());
    }

    // After a failure: what libtiff still writes goes into a scratch file that is dropped.
    ~TiffWriter() override {
        if (tiff) TIFFClose(tiff);
    }

    [[noreturn]] void fail() {
        output.fail(writer.failed() ? std::string(strerror(writer.error))
                                    : "libtiff: " + tiffReason(io, "it failed"));
    }

    void putRow(int32_t y, const uint8_t* row) override {
        memcpy(bands.slot(y), row, shape.rowBytes());
        int32_t band;
        if (!bands.rowDone(y, &band)) return;
        // libtiff's buffer argument is not const, but an uncompressed strip is only read.
        if (TIFFWriteEncodedStrip(tiff, (uint32_t)band, (void*)bands.data(),
                                  (tmsize_t)bands.bandBytes(band)) < 0) {
            fail();
        }
    }

    int64_t finish(Progress&) override {
        if (!TIFFWriteDirectory(tiff)) fail();
        // Closed here, so that nothing of libtiff's is written after the size is taken.
        TIFFClose(tiff);
        tiff = nullptr;
        writer.flush();
        if (writer.failed()) fail();
        return writer.extent;
    }

    OutputFile& output;
    PictureShape shape;
    FileWriter writer;
    RowBands bands;
    TiffIo io;
    TIFF* tiff = nullptr;
};

}  // namespace

std::unique_ptr<PictureWriter> openTiffWriter(OutputFile& output, const PictureShape& shape,
                                              RowArrival arrival) {
    (void)arrival;  // every strip has its own place in the strip table
    return std::unique_ptr<PictureWriter>(new TiffWriter(output, shape));
}
