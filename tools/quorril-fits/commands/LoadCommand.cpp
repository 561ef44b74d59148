// load: one page of a FITS file into a PNG, TIFF or PGM picture. The page streams from the
// filter to the picture's writer row by row; a stretch first reads the page for its interval.
#include <vector>

#include "HostError.h"
#include "input/InputFile.h"
#include "commands/Commands.h"
#include "filter/LoadPage.h"
#include "filter/PageInfo.h"
#include "output/OutputFile.h"
#include "pictures/ImageFiles.h"
#include "previews/Stretch.h"

namespace {

// A pass of a stretch over the page's rows.
struct StretchPass : PageRowSink {
    PreviewStretch* stretch;
    explicit StretchPass(PreviewStretch* stretch) : stretch(stretch) {}
    void row(int32_t, const uint8_t* samples) override { stretch->passRow(samples); }
};

// The page's rows into the picture, the first stored row at the bottom (at the top with
// topDown), through the stretch when there is one.
struct PictureRowsOut : PageRowSink {
    PictureWriter* writer;
    const PreviewStretch* stretch;
    bool topDown;
    int32_t height;
    std::vector<uint8_t> preview;
    PictureRowsOut(PictureWriter* writer, const PreviewStretch* stretch, bool topDown,
                   const PictureShape& picture)
        : writer(writer), stretch(stretch), topDown(topDown), height(picture.height),
          preview(stretch ? picture.rowBytes() : 0) {}
    void row(int32_t fileRow, const uint8_t* samples) override {
        int32_t y = topDown ? fileRow : height - 1 - fileRow;
        if (!stretch) return writer->putRow(y, samples);
        stretch->mapRow(samples, preview.data());
        writer->putRow(y, preview.data());
    }
};

std::string pageName(const PageInfo& page) { return "page " + std::to_string(page.page); }

}  // namespace

void runLoad(const Arguments& a) {
    ImageFormat format = formatOfName(a.output);
    if (format == ImageFormat::Unknown || format == ImageFormat::Fits) {
        throw HostError(EXIT_USAGE, a.output + ": OUT must end in .png, .tif, .tiff or .pgm "
                                               "(see 'quorril-fits load --help')");
    }
    requireSeparateOutput(a.input, a.output);
    InputFile input = openInput(a.input);
    PageInfo page = describePage(input, a.page ? a.page : 1);
    if (page.bitsPerPixel != 8 && page.bitsPerPixel != 16 && page.bitsPerPixel != 32) {
        throw HostError(EXIT_REFUSED, a.input + ": " + pageName(page) +
                                          " has no samples (its header has no BITPIX)");
    }
    if (!a.stretched && !formatHoldsDepth(format, page.bitsPerPixel)) {
        throw HostError(EXIT_REFUSED,
                        a.input + ": " + pageName(page) + " has " +
                            std::to_string(page.bitsPerPixel) + "-bit samples, which a " +
                            formatName(format) + " file cannot hold; write a .tif to keep every "
                            "sample, or add --stretch (linear, zscale, percentile, sqrt, log or "
                            "asinh) for an 8-bit preview");
    }
    if (page.width <= 0 || page.height <= 0) {
        throw HostError(EXIT_REFUSED, a.input + ": " + pageName(page) + " is empty (" +
                                          std::to_string(page.width) + " x " +
                                          std::to_string(page.height) +
                                          " samples), and a picture cannot be");
    }
    PictureShape samples = pageShape(page);
    PictureShape picture = samples;
    if (a.stretched) {
        picture.bits = 8;
        picture.isSigned = false;
    }
    OutputFile output(a.output);

    std::unique_ptr<PreviewStretch> stretch;
    if (a.stretched) {
        stretch.reset(new PreviewStretch(a.stretch, samples));
        StretchPass pass(stretch.get());
        bool again = true;
        while (again) {
            Progress progress("measuring " + pageName(page), page.height);
            loadPageRows(input, page, pass, progress);
            again = stretch->endPass();
        }
    }
    std::unique_ptr<PictureWriter> writer = openPictureWriter(
        format, output, picture, a.topDown ? RowArrival::TopFirst : RowArrival::BottomFirst);
    PictureRowsOut rows(writer.get(), stretch.get(), a.topDown, picture);
    {
        Progress progress("loading " + pageName(page), page.height);
        loadPageRows(input, page, rows, progress);
    }
    Progress finishing("writing " + a.output, page.height);
    output.commit(writer->finish(finishing));
}
