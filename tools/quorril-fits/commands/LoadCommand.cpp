// load: one page of a FITS file into a PNG, TIFF or PGM picture, in a file or on standard
// output; with --out-dir, pages of many files side by side (load/BatchLoad.h).
#include <memory>

#include "HostError.h"
#include "load/BatchLoad.h"
#include "commands/Commands.h"
#include "load/PagePicture.h"
#include "Cores.h"
#include "describing/ShellWords.h"
#include "filter/PageInfo.h"
#include "input/InputFile.h"
#include "output/OutputFile.h"
#include "output/StandardOutput.h"

int runLoad(const Arguments& a) {
    if (!a.outDir.empty()) return runBatchLoad(a);
    bool toStandardOutput = namesStandardOutput(a.output);
    if (!toStandardOutput) {
        if (a.format == ImageFormat::Unknown || a.format == ImageFormat::Fits) {
            throw HostError(EXIT_USAGE, a.output + ": OUT must end in .png, .tif, .tiff or .pgm, "
                                                   "or be - with --format (see '" +
                                                   hostProgram() + " load --help')");
        }
        requireSeparateOutput(a.input, a.output);
    }
    InputFile input = openInput(a.input);
    std::unique_ptr<StandardOutput> standardOutput;
    if (toStandardOutput) standardOutput.reset(new StandardOutput(input));
    PageInfo page = describePage(input, a.page ? a.page : 1);
    PictureRequest request = pictureRequestOf(a, pngThreadsFor(1));
    checkPageFits(a.input, page, request);
    if (standardOutput) {
        convertPage(input, page, request, *standardOutput);
    } else {
        OutputFile output(a.output);
        convertPage(input, page, request, output);
    }
    return EXIT_DONE;
}
