// save: a grey PNG, TIFF or PGM picture as a one-page FITS file.
#include "HostError.h"
#include "KrnResult.h"
#include "commands/Commands.h"
#include "describing/Messages.h"
#include "filter/PageInfo.h"
#include "filter/SavePicture.h"
#include "output/OutputFile.h"
#include "pictures/ImageFiles.h"

namespace {

// Which depths hold every sample, for the message that refuses the one asked.
std::string depthsThatHold(const SampleRange& range) {
    std::string list;
    for (int32_t bits : {8, 16, 32}) {
        if (!depthHolds(range, bits)) continue;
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
                                              "(see 'quorril-fits save --help')");
    }
    if (formatOfName(a.output) != ImageFormat::Fits) {
        throw HostError(EXIT_USAGE, a.output + ": OUT must end in .fits, .fit or .fts "
                                               "(see 'quorril-fits save --help')");
    }
    requireSeparateOutput(a.input, a.output);
    requireReadableFile(a.input);
    Picture picture = readPicture(a.input, inFormat);
    int32_t bits = a.bits ? a.bits : picture.bits;
    SampleRange range = sampleRange(picture);
    if (!depthHolds(range, bits)) {
        std::string fits = depthsThatHold(range);
        throw HostError(EXIT_REFUSED,
                        a.input + " has samples from " + std::to_string(range.low) + " to " +
                            std::to_string(range.high) + ", which " + std::to_string(bits) +
                            " bits cannot hold" + (bits == 16 ? " (0 to 65535)" : "") +
                            (fits.empty() ? std::string() : "; use " + fits));
    }
    OutputFile output(a.output);
    int32_t result = savePicture(output.scratchPath(), picture, bits, a.topDown);
    if (result != FLT_SUCCESS) {
        throw HostError(EXIT_REFUSED, a.output + " cannot be written: " +
                                          describeResult(result, Operation::Save));
    }
    output.commit();
}
