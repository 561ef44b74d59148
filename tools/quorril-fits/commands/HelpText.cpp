/*
 * Holds the complete help screens as string constants and picks one by command. The strings last
 * as long as the program, so the pointer that helpText returns is never freed. The screens state
 * in words rules that other sources enforce, above all the option table and checks in
 * commands/Arguments.cpp and the exit codes in HostError.h; nothing ties the two together, so a
 * change to an option, a default or a code has to be made in both places.
 */
#include "commands/HelpText.h"

namespace {

// The raw string starts right after its opening parenthesis, so no blank line comes first, and its
// last line ends with a newline. It ends at the first closing parenthesis followed directly by a
// double quote, so the text may hold either character but not that pair. The 16-bit rule in
// numbers: the unsigned value 0 is stored as -32768, 40000 as 7232 and 65535 as 32767, so the
// whole range fits signed samples.
const char* const OVERVIEW = R"(quorril-fits: look at FITS images and convert them, through the FITS filter

Usage:
  quorril-fits info FILE... [--page N | --units] [--json]
  quorril-fits load FILE OUT [--page N] [--stretch NAME [--limits LOW,HIGH]] [--top-down]
  quorril-fits load FILE... --out-dir DIR [--format png|tif|pgm] [--page N|all] [--jobs N]
  quorril-fits save IN OUT.fits [--page N] [--bits 8|16|32] [--top-down]
  quorril-fits COMMAND --help
  quorril-fits --version

  info   lists the pages (images) of FITS files, or their units
  load   writes pages as PNG, TIFF or PGM pictures (OUT - : to standard output)
  save   writes a grey PNG, TIFF or PGM picture as a FITS file

Samples: 8-bit and 32-bit samples are taken as FITS stores them. FITS 16-bit samples
are signed, those of PNG, TIFF and PGM unsigned: between the two, quorril-fits uses
the FITS convention for unsigned data, stored value = value - 32768, both ways, and
the 16-bit files that save writes say so (BZERO = 32768, BSCALE = 1).

Orientation: FITS stores the bottom row of a picture first. load puts the first
stored row at the bottom and save stores the bottom row first; --top-down keeps the
stored order instead.

quorril-fits never writes over its input, and a failed command leaves no output.
An existing output is replaced only when it is a regular file that you may write: a
device, FIFO or socket is refused, and so is a link in a sticky folder that all may
write (/tmp) unless it is yours or the folder owner's. Each option is given once.

Exit codes: 0 done; 1 a file was refused or could not be written; 2 the command line
is wrong.
)";

// The options match the rows of OPTIONS allowed for info, and the bar between --page and --units
// matches the check in parseArguments that refuses the two together. Page and unit numbers differ:
// the primary is page 1 but unit [0], and a table is a unit but no page, so an image after one
// table is page 2 and unit [2]. Rows in whole 32-bit words mean that 5 samples of 16 bits, 10
// bytes, count as 12.
const char* const INFO = R"(Usage: quorril-fits info FILE... [--page N | --units] [--json]

Lists every page of each FILE, under its name: page 1 is the primary image, then
each IMAGE extension in file order. For each page: width, height, bits per sample
and image size in bytes (each row counted in whole 32-bit words). A file the filter
refuses gets a sentence saying why, its units as CFITSIO reads them, and a command
for each image that copies it into a file of its own that the filter reads (CFITSIO's
imcopy, in Debian's libcfitsio-bin); a file without such an image gets no command.
The filter reads the whole file for each page, so a file of many pages takes a
while: on a terminal, info then shows the pages done on standard error.

  --page N   page N alone, read in one pass over the file
  --units    the file's header-data units instead, as CFITSIO reads and numbers
             them ([0] the primary, [1] the first extension, ...): kind, BITPIX,
             axes, EXTNAME and what is missing of the data
  --json     the same as JSON on standard output, one object per FILE on a line
             of its own; a refused file gives {"file": ..., "units": [...],
             "error": {"code": ..., "message": ..., "commands": [...]}}, with the
             filter's result code (null when the file never reached the filter),
             the units (null when CFITSIO cannot read them; each with index,
             kind, bitpix, axes, extname and hasData) and the commands that the
             message prints

CFITSIO names unit N of a file as FILE[N]; give --page or --units instead.

Exit codes: 0 listed; 1 a file was refused or cannot be opened; 2 the command line
is wrong.

Examples:
  quorril-fits info m31.fits
  quorril-fits info m31.fits --page 2 --json
  quorril-fits info --units m31.fits
)";

// The two usage forms follow the batch test in checkLoadOptions: --jobs and --page all need
// --out-dir, while --format needs --out-dir or '-' as OUT. The stretches under --limits are the
// ones its error message lists; minmax is missing there because it is refused with --limits
// although it otherwise equals linear. By the naming rule, page 2 of data/m31.fits.gz with
// --format tif becomes DIR/m31-page2.tif. For 16 bits, a stored -32768 comes out as 0 and a stored
// 0 as 32768.
const char* const LOAD = R"(Usage: quorril-fits load FILE OUT [--page N] [--stretch NAME [--limits LOW,HIGH]]
                         [--compression balanced|fast|small] [--top-down]
       quorril-fits load FILE... --out-dir DIR [--format png|tif|pgm] [--page N|all]
                         [--jobs N] [and the options above]

Writes page N of FILE (1 when not given) to OUT, as the extension of OUT says:
  .png         8 and 16 bits
  .tif, .tiff  8, 16 and 32 bits (32 bits as signed integers)
  .pgm         8 and 16 bits
OUT - writes the picture to standard output, for a pipe or a file (> OUT), in the
format that --format png, tif or pgm names (PNG when not given); not to a terminal.

Without --stretch every sample reaches OUT exactly, at the page's depth. 16-bit
samples become unsigned by the FITS convention for unsigned data: OUT holds stored
value + 32768, which is the true value of the usual camera files (BZERO = 32768).
A 32-bit page needs a .tif, or a stretch.

  --page N       the page to write, from 1 (see 'quorril-fits info FILE')
  --stretch NAME
                 an 8-bit preview, as astropy.visualization makes it:
                   linear      the smallest sample black, the largest white
                               (minmax is another name for it)
                   zscale      IRAF's zscale limits (a sample of 1,000, contrast 0.25)
                   percentile  0.5 % of the samples black, 0.5 % white
                   sqrt, log, asinh
                               that curve, from the smallest sample to the largest
  --limits LOW,HIGH
                 with --stretch linear, percentile, sqrt, log or asinh: the samples
                 at these percentiles black and white instead (such as 1,99)
  --compression balanced|fast|small
                 how a PNG is compressed: balanced (the default) about as small as
                 libpng's defaults, several times faster; fast the fastest, and larger
                 (much larger for smooth pictures); small the smallest, and slow
  --top-down     keep the stored row order: the first stored row at the top.
                 Without it the first stored row is at the bottom, as astronomy
                 viewers show a FITS image.

Many files: with --out-dir every name is a FILE, and each page asked (--page N, 1
when not given, or all) becomes the picture DIR/NAME-pageN.png (.tif or .pgm with
--format), NAME being FILE's name without its folder and its FITS and compression
endings (m31 for data/m31.fits.gz). DIR is made when missing, with the folders
above it, as mkdir -p makes them.
Files are converted side by side, --jobs N at a time (one per processor when not
given). Each file gets a line once it is done, the run a summary at the end, and a
file that fails stops no other. A name that two files would give, or that exists in
DIR already, refuses the run before anything is written: no picture is ever put
over a file in DIR.

An existing OUT is replaced only once the new picture is complete. OUT may not be FILE,
nor a device, FIFO or socket: to send a picture there, give - with --format and > OUT.

Exit codes: 0 written; 1 FILE was refused, or OUT cannot hold the page or cannot be
written (with --out-dir: a page of one of the files); 2 the command line is wrong.

Examples:
  quorril-fits load m31.fits m31.png
  quorril-fits load m31.fits m31-preview.png --page 2 --stretch zscale
  quorril-fits load m31.fits - --format tif --top-down > m31.tif
  quorril-fits load m31.fits m33.fits --out-dir pictures --page all --format tif
)";

// Without --bits, Arguments keeps 0, which stands for the depth of IN. The row orders of save and
// load cancel out: rows A, B, C from the top are stored as C, B, A, and load puts the first stored
// row, C, at the bottom again. That holds only when both commands are given --top-down or neither
// is; with it on one side alone the picture comes back upside down. As an example of the depth
// rule, a sample of 300 does not fit 8 bits, so --bits 8 is refused for that picture.
const char* const SAVE = R"(Usage: quorril-fits save IN OUT.fits [--page N] [--bits 8|16|32] [--top-down]

Writes the grey picture IN (.png, .tif, .tiff or .pgm) as a one-page FITS file, as
its maker meant it to be seen: a TIFF turned as its Orientation tag says. Colour
pictures and pictures with an alpha channel (a grey PNG with a transparent level
too) are refused.

  --page N        the page of a TIFF of several pages, from 1; such a TIFF is
                  refused without it
  --bits 8|16|32  the depth of the FITS samples; by default the depth of IN.
                  A depth that cannot hold every sample of IN is refused, never
                  clipped.
  --top-down      store the top row first. Without it the bottom row is stored
                  first, so that FITS viewers show the picture the right way up
                  and 'load' gives IN back unchanged.

16 bits: samples are stored by the FITS convention for unsigned data, stored value =
value - 32768, and the file says so with BZERO = 32768 and BSCALE = 1, so that
every FITS reader sees the values of IN. 8-bit and 32-bit samples are stored as
they are.

An existing OUT.fits is replaced only once the new file is complete. OUT.fits may
not be IN, nor a device, FIFO or socket.

Exit codes: 0 written; 1 IN cannot be read or held at the depth asked, or the file
cannot be written; 2 the command line is wrong.

Examples:
  quorril-fits save camera.png camera.fits
  quorril-fits save scan.tif scan.fits --bits 32
)";

}  // namespace

// Help and Version share the default. parseArguments leaves helpFor at Help when no command is
// named, and that value gives the overview here. A command added to the enum without a case of its
// own would get the overview too, with no error to show that its screen is not wired in. The
// result is never null, so a caller can print it without a check.
const char* helpText(Command command) {
    switch (command) {
    case Command::Info: return INFO;
    case Command::Load: return LOAD;
    case Command::Save: return SAVE;
    default: return OVERVIEW;
    }
}
