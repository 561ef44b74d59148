// load: one page of a FITS file into a PNG, TIFF or PGM picture, in a file or on standard
// output; with --out-dir, pages of many files side by side (load/BatchLoad.h).
#include <memory>

#include "Cores.h"
#include "HostError.h"
#include "commands/Commands.h"
#include "describing/ShellWords.h"
#include "filter/PageInfo.h"
#include "input/InputFile.h"
#include "load/BatchLoad.h"
#include "load/PagePicture.h"
#include "output/OutputFile.h"
#include "output/StandardOutput.h"

namespace {

// What load's options ask of each page's picture, its PNG compressed on pngThreads threads.
PictureRequest pictureRequestOf(const Arguments& a, int pngThreads) {
    PictureRequest request;
    request.format = a.format;
    request.stretched = a.stretched;
    request.stretch = a.stretch;
    request.topDown = a.topDown;
    request.png.mode = a.compression;
    request.png.threads = pngThreads;
    return request;
}

BatchRequest batchRequestOf(const Arguments& a) {
    BatchRequest request;
    request.inputs = a.inputs;
    request.outDir = a.outDir;
    request.page = a.page;
    request.allPages = a.allPages;
    request.jobs = a.jobs;
    request.picture = pictureRequestOf(a, 1);
    return request;
}

}  // namespace

int runLoad(const Arguments& a) {
    if (!a.outDir.empty()) return runBatchLoad(batchRequestOf(a));
    bool toStandardOutput = namesStandardOutput(a.output);
    if (!toStandardOutput) {
        if (a.format == ImageFormat::Unknown || a.format == ImageFormat::Fits) {
            throw HostError(EXIT_USAGE, a.output + ": OUT must end in .png, .tif, .tiff or .pgm, "
                                                   "or be - with --format (see '" +
                                                   hostProgram() + " load --help')");
        }
        requireSeparateOutput(a.input, a.output,
                              "to send the picture there, give - as OUT with --format and "
                              "redirect standard output to it (> " + shellWord(a.output) + ")");
    }
    InputFile input = openInput(a.input);
    std::unique_ptr<StandardOutput> standardOutput;
    if (toStandardOutput) standardOutput.reset(new StandardOutput(input));
    PageInfo page = describePage(input, a.page ? a.page : 1);
    PictureRequest request = pictureRequestOf(a, pngThreadsFor(1));
    checkPageFits(a.input, page, request);
    if (standardOutput) {
        writePagePicture(input, page, request, *standardOutput);
    } else {
        OutputFile output(a.output);
        writePagePicture(input, page, request, output);
    }
    return EXIT_DONE;
}
