/*
 * Turns one page of an input into a picture, with loadPageRows pushing the page's rows into one of
 * two sinks. checkPageFits throws for a page that cannot become the picture asked;
 * writePagePicture does not repeat those tests, so the check belongs before it. With a stretch,
 * both sinks share one PreviewStretch: StretchPass feeds it rows until endPass wants no more, and
 * only then does PictureRowsOut map the same rows through it to the writer.
 */
#include "load/PagePicture.h"

#include <memory>
#include <vector>

#include "FilterLimits.h"
#include "HostError.h"
#include "filter/LoadPage.h"
#include "pictures/ImageFiles.h"
#include "pictures/ParallelPng.h"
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
    // The writer and the stretch are borrowed from writePagePicture, which owns them until the
    // rows are done.
    PictureWriter* writer;
    const PreviewStretch* stretch;
    bool topDown;
    int32_t height;
    // One mapped row, overwritten by the next; it stays empty without a stretch.
    std::vector<uint8_t> preview;
    PictureRowsOut(PictureWriter* writer, const PreviewStretch* stretch, bool topDown,
                   const PictureShape& picture)
        : writer(writer), stretch(stretch), topDown(topDown), height(picture.height),
          preview(stretch ? picture.rowBytes() : 0) {}
    void row(int32_t fileRow, const uint8_t* samples) override {
        // With a height of 100, stored row 0 goes to y 99 and row 99 to y 0.
        int32_t y = topDown ? fileRow : height - 1 - fileRow;
        if (!stretch) return writer->putRow(y, samples);
        stretch->mapRow(samples, preview.data());
        writer->putRow(y, preview.data());
    }
};

std::string pageName(const PageInfo& page) { return "page " + std::to_string(page.page); }

// Shared by the check and the writing, so that both go by the same shape.
PictureShape pictureShapeOf(const PageInfo& page, const PictureRequest& request) {
    PictureShape picture = pageShape(page);
    if (request.stretched) {
        picture.bits = 8;
        picture.isSigned = false;
    }
    return picture;
}

}  // namespace

void checkPageFits(const std::string& inputName, const PageInfo& page,
                   const PictureRequest& request) {
    std::string which = inputName + ": " + pageName(page);
    if (!filterTakesDepth(page.bitsPerPixel)) {
        throw HostError(EXIT_REFUSED, which + " has no samples (its header has no BITPIX)");
    }
    // A stretch gives 8-bit samples whatever the page's depth, so the format's limit counts only
    // without one.
    if (!request.stretched && !formatTakesDepth(request.format, page.bitsPerPixel)) {
        throw HostError(EXIT_REFUSED,
                        which + " has " + std::to_string(page.bitsPerPixel) + "-bit samples, "
                            "which a " + formatName(request.format) + " file cannot hold; write "
                            "a TIFF (.tif, or --format tif) to keep every sample, or add "
                            "--stretch (linear, zscale, percentile, sqrt, log or asinh) for an "
                            "8-bit preview");
    }
    if (page.width <= 0 || page.height <= 0) {
        throw HostError(EXIT_REFUSED, which + " is empty (" + std::to_string(page.width) + " x " +
                                          std::to_string(page.height) +
                                          " samples), and a picture cannot be");
    }
    PictureShape picture = pictureShapeOf(page, request);
    // The picture's depth counts here, not the page's: a row of 10,000,000 16-bit samples takes
    // 20,000,000 bytes, above 16 MiB, but 10,000,000 once stretched.
    if (request.format == ImageFormat::Png && !parallelPngTakes(picture.width, picture.bits)) {
        throw HostError(EXIT_REFUSED, which + " has rows of " +
                                          std::to_string(picture.rowBytes()) + " bytes, more "
                                          "than a PNG of quorril-fits holds (16 MiB); write a "
                                          "TIFF (.tif, or --format tif)");
    }
}

void writePagePicture(const InputFile& input, const PageInfo& page, const PictureRequest& request,
                      PictureOutput& output) {
    PictureShape samples = pageShape(page);
    PictureShape picture = pictureShapeOf(page, request);
    std::unique_ptr<PreviewStretch> stretch;
    if (request.stretched) {
        // The stretch gets the page's own shape, since the rows it is fed are still unstretched;
        // the writer gets the picture's.
        stretch.reset(new PreviewStretch(request.stretch, samples));
        StretchPass pass(stretch.get());
        bool again = true;
        // Each turn loads the whole page again, until endPass returns false.
        while (again) {
            Progress progress("measuring " + pageName(page), page.height);
            loadPageRows(input, page, pass, progress);
            again = stretch->endPass();
        }
    }
    // The arrival order must agree with the y that PictureRowsOut works out, so both follow
    // request.topDown.
    std::unique_ptr<PictureWriter> writer = openPictureWriter(
        request.format, output, picture,
        request.topDown ? RowArrival::TopFirst : RowArrival::BottomFirst, request.png);
    PictureRowsOut rows(writer.get(), stretch.get(), request.topDown, picture);
    {
        Progress progress("loading " + pageName(page), page.height);
        loadPageRows(input, page, rows, progress);
    }
    Progress finishing("writing " + output.name(), page.height);
    // finish runs before commit; if it throws, the output is not committed.
    output.commit(writer->finish(finishing));
}
