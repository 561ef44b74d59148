// save: a grey PNG, TIFF or PGM picture as a one-page FITS file. The picture is read once
// for its shape and the range of its samples, which decide the depth before anything is
// saved; the filter then asks for its rows, bottom first, one at a time.
#include "FilterLimits.h"
#include "HostError.h"
#include "KrnResult.h"
#include "commands/Commands.h"
#include "describing/Refusals.h"
#include "describing/ShellWords.h"
#include "filter/SavePicture.h"
#include "filter/UnsignedCards.h"
#include "input/InputFile.h"
#include "output/OutputFile.h"
#include "pictures/ImageFiles.h"

namespace {

// Which depths hold every sample, for the message that refuses the one asked.
std::string depthsThatHold(const SampleRange& range) {
    std::string list;
    for (int32_t bits : FILTER_DEPTHS) {
        if (!samplesFitDepth(range, bits)) continue;
        list += (list.empty() ? "--bits " : " or --bits ") + std::to_string(bits);
    }
    return list;
}

}  // namespace

void runSave(const Arguments& a) {
    ImageFormat inFormat = formatOfName(a.input);
    if (inFormat != ImageFormat::Png && inFormat != ImageFormat::Tiff &&
        inFormat != ImageFormat::Pgm) {
        throw HostError(EXIT_USAGE, a.input + ": IN must end in .png, .tif, .tiff or .pgm "
                                              "(see '" + hostProgram() + " save --help')");
    }
    if (formatOfName(a.output) != ImageFormat::Fits) {
        throw HostError(EXIT_USAGE, a.output + ": OUT must end in .fits, .fit or .fts "
                                               "(see '" + hostProgram() + " save --help')");
    }
    requireSeparateOutput(a.input, a.output);
    InputFile input = openInput(a.input);
    OutputFile output(a.output);
    // Refused from its header alone when the filter's file could not hold it: its rows are
    // then never read.
    auto refuseUnsaveable = [&](const PictureShape& shape) {
        int32_t bits = a.bits ? a.bits : shape.bits;
        if (filterCanSave(shape, bits)) return;
        throw HostError(EXIT_REFUSED,
                        a.input + " cannot be saved: its " + std::to_string(shape.width) + " x " +
                            std::to_string(shape.height) + " samples of " + std::to_string(bits) +
                            " bits take more than the 2 GiB that a FITS file of the filter holds");
    };
    std::unique_ptr<PictureRows> rows = readPictureRows(input, inFormat, a.page, refuseUnsaveable);
    int32_t bits = a.bits ? a.bits : rows->shape.bits;
    if (!samplesFitDepth(rows->range, bits)) {
        std::string fits = depthsThatHold(rows->range);
        throw HostError(EXIT_REFUSED,
                        a.input + " has samples from " + std::to_string(rows->range.low) + " to " +
                            std::to_string(rows->range.high) + ", which " + std::to_string(bits) +
                            " bits cannot hold" + (bits == 16 ? " (0 to 65535)" : "") +
                            (fits.empty() ? std::string() : "; use " + fits));
    }
    int64_t size = savedFileSize(rows->shape, bits);
    int32_t result = savePicture(output.kernelName(), *rows, bits, a.topDown);
    if (!rows->problem.empty()) throw HostError(EXIT_REFUSED, rows->problem);
    if (result != FLT_SUCCESS) {
        // The filter says only that a write fell short; the system, asked again, says why.
        output.fail(result == FLT_ERR_FILE_WRITE
                        ? output.reasonForSize(size, describeResult(result, Operation::Save))
                        : describeResult(result, Operation::Save));
    }
    // Into the scratch file, before it is stored, checked and put in place.
    if (bits == 16) {
        std::string why = addUnsignedCards(output.fd());
        if (!why.empty()) output.fail(why);
    }
    output.commit(size);
}
