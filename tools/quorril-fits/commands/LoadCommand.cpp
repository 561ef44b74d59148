// load: one page of a FITS file into a PNG, TIFF or PGM picture.
#include "HostError.h"
#include "commands/Commands.h"
#include "filter/LoadPage.h"
#include "filter/PageInfo.h"
#include "output/OutputFile.h"
#include "pictures/ImageFiles.h"
#include "previews/Stretch.h"

void runLoad(const Arguments& a) {
    ImageFormat format = formatOfName(a.output);
    if (format == ImageFormat::Unknown || format == ImageFormat::Fits) {
        throw HostError(EXIT_USAGE, a.output + ": OUT must end in .png, .tif, .tiff or .pgm "
                                               "(see 'quorril-fits load --help')");
    }
    requireSeparateOutput(a.input, a.output);
    PageInfo page = describePage(a.input, a.page ? a.page : 1);
    if (a.stretch == Stretch::None && !formatHoldsDepth(format, page.bitsPerPixel)) {
        throw HostError(EXIT_REFUSED,
                        a.input + ": page " + std::to_string(page.page) + " has " +
                            std::to_string(page.bitsPerPixel) + "-bit samples, which a " +
                            formatName(format) + " file cannot hold; write a .tif to keep every "
                            "sample, or add --stretch minmax or --stretch percentile for an 8-bit "
                            "preview");
    }
    Picture picture = loadPage(a.input, page, a.topDown);
    if (a.stretch != Stretch::None) picture = stretchPicture(picture, a.stretch);
    OutputFile output(a.output);
    Progress progress("writing " + a.output, picture.height);
    writePicture(output.scratchPath(), a.output, format, picture, &progress);
    output.commit();
}
