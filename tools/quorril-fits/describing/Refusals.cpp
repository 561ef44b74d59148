/*
 * Explains why the filter refused a file, from the file's first bytes and from the list of units
 * that CFITSIO makes of it. describeReadRefusal leads: notFits settles files that are not FITS as
 * they stand, whyRefused words the reason to match the result code, and addUnits then appends to
 * that sentence and fills in the unit lines and copy commands. readRefusal packs the result into a
 * HostError for printing. namesAUnit stands apart and deals with a path that names no file but
 * carries a CFITSIO unit number.
 */
#include "describing/Refusals.h"

#include "FilterLimits.h"
#include "KrnResult.h"
#include "PlatformCalls.h"
#include "describing/CopyPlans.h"
#include "describing/CountedInflate.h"
#include "describing/FileHead.h"
#include "describing/ShellWords.h"
#include "describing/UnitListing.h"
#include "describing/UnitsProcess.h"

// Also the fallback of whyRefused when the units do not explain the code. The text ends without a
// full stop because printError adds one.
std::string describeResult(int32_t code, Operation operation) {
    bool saving = operation == Operation::Save;
    switch (code) {
    case FLT_ERR_NO_MEMORY:
        return "the kernel ran out of memory";
    case FLT_ERR_FILE_WRITE:
        return "a write stored fewer bytes than asked (is the disk full?)";
    case FLT_ERR_FILE_READ:
        return "the file is truncated: it ends inside a header or inside the image's data";
    case FLT_ERR_NO_FILE_NAME:
        return "the filter was given no file name";
    case FLT_ERR_FILE_FORMAT:
        return "not a FITS file (its first card is not SIMPLE = T)";
    case FLT_ERR_FILE_OPEN:
        return "the file cannot be opened";
    case FLT_ERR_DIMENSIONS:
        return saving ? "the picture is too large for a FITS file of the filter"
                      : "the primary image has a third axis longer than 1, or axis lengths "
                        "that are negative or too large for the filter";
    case FLT_ERR_FILE_CREATE:
        return "the file cannot be created";
    case FLT_ERR_BITS_PER_PIXEL:
        return saving ? "the filter writes only 8, 16 or 32 bits per sample"
                      : "an image of the file has a BITPIX other than 8, 16 or 32 "
                        "(floating-point and 64-bit samples are not supported)";
    default:
        return "the filter stopped with result code " + std::to_string(code);
    }
}

namespace {


// Gives a plural phrase that fits after "has" or "of". An unexpected depth keeps its number: 24
// gives "samples of BITPIX = 24".
std::string depthName(int bitpix) {
    if (bitpix == -32) return "32-bit floating-point samples (BITPIX = -32)";
    if (bitpix == -64) return "64-bit floating-point samples (BITPIX = -64)";
    if (bitpix == 64) return "64-bit integer samples (BITPIX = 64)";
    return "samples of BITPIX = " + std::to_string(bitpix);
}

// The first axis of length 0 after the second, counted from 1; 0 when there is none.
size_t laterZeroAxis(const Unit& unit) {
    // Starts at the third axis: 100 x 100 x 0 gives 3, to be named as NAXIS3, while 0 x 100 gives
    // 0.
    for (size_t k = 2; k < unit.axes.size(); ++k) {
        if (unit.axes[k] == 0) return k + 1;
    }
    return 0;
}

// Why the filter refused the file, in words that agree with its code, from what CFITSIO
// read of the units; the code's own words where CFITSIO could not read them.
std::string whyRefused(int32_t code, const UnitList& list) {
    // The list may be empty, as when describeReadRefusal passes a fresh one after the listing was
    // lost, so each use of primary is guarded.
    const Unit* primary = list.units.empty() ? nullptr : &list.units[0];
    if (code == FLT_ERR_NOT_SUPPORTED) {
        std::string which = "";
        if (primary && primary->axes.empty()) which = " (NAXIS = 0)";
        // At most one of the two notes applies, since a header without axes has no later axis of
        // length 0.
        if (primary && laterZeroAxis(*primary)) {
            which = " (NAXIS" + std::to_string(laterZeroAxis(*primary)) + " = 0)";
        }
        return "its primary header holds no image" + which +
               ", and the filter reads no file whose primary header has none, whatever follows";
    }
    if (code == FLT_ERR_BITS_PER_PIXEL) {
        // The first unit whose depth the filter does not take is given as the reason. If none is
        // found, control falls through to the code's own words at the end.
        for (const Unit& unit : list.units) {
            // A tile-compressed image is stored in a binary table, so it is passed over as tables
            // are, whatever depth its pixels have.
            if (unit.kind == UnitKind::AsciiTable || unit.kind == UnitKind::BinaryTable ||
                unit.tileCompressed || filterTakesDepth(unit.bitpix)) {
                continue;
            }
            // Must come before the tests of unit 0: random groups sit in the primary header too,
            // and would otherwise be called page 1 or an empty header.
            if (unit.kind == UnitKind::RandomGroups) {
                return "its primary header holds random groups (GROUPS = T) of " +
                       depthName(unit.bitpix) + ", not an image; the filter reads images of "
                       "8, 16 and 32-bit integers only";
            }
            // Asked before the next test so that a header without pixels is not called page 1.
            if (unit.index == 0 && (unit.axes.empty() || laterZeroAxis(unit))) {
                return "its primary header gives " + depthName(unit.bitpix) + " but holds no "
                       "image; the filter reads 8, 16 and 32-bit integers only";
            }
            if (unit.index == 0) {
                return "page 1, the primary image, has " + depthName(unit.bitpix) +
                       "; the filter reads 8, 16 and 32-bit integers only";
            }
            return "unit " + std::to_string(unit.index) + ", an IMAGE extension, has " +
                   depthName(unit.bitpix) + ", and the filter refuses the whole file for one "
                   "such image, page 1 included: it reads 8, 16 and 32-bit integers only";
        }
    }
    // Goes from the most particular reason to the least: random groups, then a cube, then the
    // sizes.
    if (code == FLT_ERR_DIMENSIONS && primary) {
        if (primary->kind == UnitKind::RandomGroups) {
            return "its primary header holds random groups (GROUPS = T), not an image, and the "
                   "filter takes their axes (" + shapeOf(primary->axes) + ") for a cube's";
        }
        // Only a length above 1 counts: 512 x 512 x 3 is reported as three axes, while 512 x 512 x
        // 1 goes on to the sentence on sizes.
        for (size_t k = 2; k < primary->axes.size(); ++k) {
            if (primary->axes[k] > 1) {
                return "the primary image has " + std::to_string(primary->axes.size()) +
                       " axes (" + shapeOf(primary->axes) + "); the filter reads "
                       "two-dimensional images only";
            }
        }
        if (!primary->axes.empty()) {
            return "the primary image's axis lengths (" + shapeOf(primary->axes) + ") give sizes "
                   "beyond the 2 GiB that the filter's 32-bit records carry";
        }
    }
    return describeResult(code, Operation::Read);
}

// One sentence for a file of which no image can be copied out.
std::string noImage(const std::vector<UnitPlan>& plans) {
    bool anyData = false, imageData = false, tables = false, groups = false;
    // Starts true, but is read only after imageData is known to hold, so a file without images is
    // not taken for one whose images are missing.
    bool onlyMissing = true;  // every image that declares data has none in the file
    for (const UnitPlan& p : plans) {
        anyData = anyData || p.unit.dataBytes > 0;
        tables = tables || p.unit.kind == UnitKind::AsciiTable || p.unit.kind == UnitKind::BinaryTable;
        groups = groups || p.unit.kind == UnitKind::RandomGroups;
        if (p.unit.kind == UnitKind::Image && p.unit.dataBytes > 0) {
            imageData = true;
            onlyMissing = onlyMissing && p.outcome == Outcome::HeaderOnly;
        }
    }
    if (!anyData) return "It holds no data at all: no unit of it has any";
    if (!imageData) {
        return std::string("It holds no image: only ") +
               (groups && tables ? "random groups and tables" : groups ? "random groups" : "tables");
    }
    // A table or random groups beside the missing image means that the file is more than a header,
    // so the reasons are listed instead.
    if (onlyMissing && !tables && !groups) {
        return "It is a header only: the data that it declares are not in the file";
    }
    std::string why;
    // An outcome without words here gives an empty part and is left out. The rest are joined, as
    // in "unit 1 is cut short; unit 2 has no finite value to scale".
    for (const UnitPlan& p : plans) {
        std::string unit = "unit " + std::to_string(p.unit.index);
        std::string part = p.outcome == Outcome::HeaderOnly ? "the data of " + unit + " are not in the file"
                           : p.outcome == Outcome::CutShort ? unit + " is cut short"
                           : p.outcome == Outcome::TooLarge ? unit + " is too large for the filter even as a copy"
                           : p.outcome == Outcome::NoValue  ? unit + " has no finite value to scale"
                           : p.outcome == Outcome::TilesTooLarge
                               ? "the range of unit " + std::to_string(p.unit.index) +
                                     " cannot be read to scale it: " + p.unit.range.skipped
                               : "";
        if (!part.empty()) why += (why.empty() ? "" : "; ") + part;
    }
    return "It holds no image that the filter could read after a conversion: " + why;
}

// What the commands do, said once for all of them; the units' lines give each one's scaling.
std::string commandsLead(const std::vector<UnitPlan>& plans) {
    // A remark on planes or scaling is added once if at least one command needs it, not once per
    // command.
    bool scaled = false, plane = false;
    for (const UnitPlan& p : plans) {
        scaled = scaled || p.scaled;
        plane = plane || p.plane;
    }
    std::string lead = "Each command below copies one image out into a file of its own that the "
                       "filter reads (imcopy is in Debian's libcfitsio-bin; a command whose file "
                       "exists already does nothing)";
    if (plane) lead += "; of a cube, the copy holds its first plane";
    // With LOW = 10 and FACTOR = 100, v = 12.5 is stored as 250 - 2000000000 = -1999999750, and 10
    // + 250 / 100 gives 12.5 back. LOW itself becomes -2000000000, which lies within the signed
    // 32-bit range.
    if (scaled) {
        lead += "; floating-point and 64-bit values v are scaled to 32-bit integers from the "
                "unit's own range, as its line says (stored = (v - LOW) x FACTOR - 2000000000), and "
                "v = LOW + (stored + 2000000000) / FACTOR gives them back";
    }
    return lead;
}

// The units of a FITS file (or of one that CFITSIO unpacks), with the commands that copy
// each image out, into the refusal.
void addUnits(const std::string& path, const UnitList& list, Refusal* refusal) {
    // The caller must have written the sentence already, since everything here is appended to it.
    std::string& sentence = refusal->sentence;
    // listed is false when no listing could be made, which says nothing about the file; opened is
    // false when CFITSIO itself could not read it.
    if (!list.listed) {
        sentence += "; " + list.problem;
        return;
    }
    if (!list.opened) {
        sentence += "; CFITSIO cannot read it either (" + list.problem + ")";
        FileHead head = readFileHead(path);
        // The test for > 0 leaves out an unknown size of -1. FITS files are whole blocks, so 5000
        // bytes, 2120 past the first block, show a piece missing.
        if (head.size > 0 && head.size % FITS_BLOCK != 0) {
            sentence += ", and its " + std::to_string(head.size) + " bytes are no whole number of "
                        "2880-byte FITS blocks: it is a header kept alone, or a file cut short";
        }
        return;
    }
    // Set only once units were read: readRefusal looks at it to choose between a JSON list and
    // null.
    refusal->unitsListed = true;
    refusal->units = list.units;
    std::vector<UnitPlan> plans = planCopies(path, list.units);
    // Whether CFITSIO can be given this path as it stands. If not, no command is printed at all,
    // and the sentence below says why.
    CfitsioName name = cfitsioNameOf(path);
    bool literal = name.usable;
    for (const UnitPlan& p : plans) {
        std::string line = unitLine(p.unit);
        // Each unit gets a line, but a command only when it can be copied and the path is usable.
        // Outcomes not named here keep the line as unitLine wrote it.
        if (p.outcome == Outcome::Copied && literal) {
            line += ": " + p.note;
            refusal->commands.push_back(p.command);
        } else if (p.outcome == Outcome::TooLarge) {
            line += ": too large for the filter, even as a copy";
        } else if (p.outcome == Outcome::NoValue) {
            line += ": no finite value to scale";
        } else if (p.outcome == Outcome::TilesTooLarge) {
            line += ": its range cannot be read to scale it (" + p.unit.range.skipped + ")";
        }
        refusal->unitLines.push_back(line);
    }
    // Looks at the plans and not at the commands, which are also empty when just the name is at
    // fault; the user then needs other advice than "no image".
    bool copies = false;
    for (const UnitPlan& p : plans) copies = copies || p.outcome == Outcome::Copied;
    if (copies && !literal) {
        sentence += ". " + name.why + ", so no imcopy command names this file as it is: give it "
                    "a plain name (a link will do) and ask again";
    } else if (copies) {
        sentence += ". " + commandsLead(plans);
    } else {
        sentence += ". " + noImage(plans);
    }
    // CFITSIO opened the file but failed further on. Units count from 0, so the number read is
    // also the number of the one that failed: with units 0 and 1 listed, it is unit 2.
    if (!list.problem.empty()) {
        sentence += " (CFITSIO cannot read unit " + std::to_string(list.units.size()) + ": " +
                    list.problem + ")";
    }
}

// A file that is not FITS as it stands: compressed (CFITSIO unpacks gzip as it reads), a
// picture, empty or too short, or one that says it does not conform.
bool notFits(const std::string& path, const FileHead& head, Refusal* refusal) {
    // True means that the refusal is complete and the caller must return it; false leaves it
    // untouched.
    if (const KnownFormat* k = knownFormatOf(head)) {
        refusal->sentence = path + " is " + k->name + ", not a FITS file as it stands";
        if (!k->unpack) {
            if (k->saved) {
                refusal->sentence += "; '" + hostProgram() + " save PICTURE OUT.fits' writes a "
                                     "grey one as a FITS file (PICTURE named .png, .tif or .pgm)";
            }
            return true;
        }
        // Made once, because each way in which the gzip branch can fail ends with this same
        // advice.
        std::string unpackIt = "unpack it with " + std::string(k->unpack) + " (Debian's " +
                               k->package + ") to see what it holds";
        if (!k->gzip) {
            refusal->sentence += "; " + unpackIt;
            return true;
        }
        // The host unpacks it, counting the bytes, and CFITSIO lists what came out; the
        // printed commands have CFITSIO unpack it again, which it does whole in memory.
        UnitList list = listUnits(path, true, LARGEST_PLANE);
        // These checks go from the listing itself to the contents, and opened comes last: a file
        // too large or damaged could otherwise be reported as holding no FITS file.
        if (!list.listed) {
            refusal->sentence += "; " + unpackIt + "; " + list.problem;
            return true;
        }
        if (!list.lost.empty()) {
            refusal->sentence += "; its units could not be listed: CFITSIO " + list.lost + "; " +
                                 unpackIt;
            return true;
        }
        if (list.overLimit) {
            // Prints 268435456. The "256 MiB" beside it is fixed text and must be changed together
            // with the constant.
            refusal->sentence += "; it unpacks to more than " + std::to_string(LARGEST_UNPACKED) +
                                 " bytes (256 MiB), more than the host unpacks: " + unpackIt;
            return true;
        }
        if (!list.unpackProblem.empty()) {
            refusal->sentence += ", and it cannot be unpacked (" + list.unpackProblem + "); " +
                                 unpackIt;
            return true;
        }
        if (!list.opened) {
            refusal->sentence += ", and CFITSIO finds no FITS file in it (" + list.problem +
                                 "); " + unpackIt;
            return true;
        }
        // The unpacked contents are FITS, so this sentence goes on with units and commands as for
        // a plain file. The commands name the packed file.
        refusal->sentence += "; CFITSIO unpacks it as it reads (" + std::string(k->unpack) +
                             ", in Debian's " + k->package + ", unpacks the whole file)";
        addUnits(path, list, refusal);
        return true;
    }
    if (head.size == 0) {
        refusal->sentence = path + " is not a FITS file: it is empty (0 bytes)";
        return true;
    }
    // A short file that does begin with SIMPLE is left alone here: it may be a FITS header cut off
    // early, which the result code describes better.
    if (head.size > 0 && head.size < 80 && head.bytes.compare(0, 6, "SIMPLE") != 0) {
        refusal->sentence = path + " is not a FITS file: it holds " + std::to_string(head.size) +
                            (head.size == 1 ? " byte" : " bytes") +
                            ", less than one 80-byte header card, and does not begin with SIMPLE";
        return true;
    }
    if (saysItIsNotStandard(head)) {
        refusal->sentence = path + " is not a FITS file by its own first card: SIMPLE = F says "
                                   "that it does not conform to the FITS standard, and the filter "
                                   "reads only files that say they do";
        return true;
    }
    return false;
}

}  // namespace

Refusal describeReadRefusal(const std::string& path, int32_t code) {
    Refusal refusal;
    // For other codes the file's first bytes are not examined, and the units are listed straight
    // away.
    if (code == FLT_ERR_FILE_FORMAT || code == FLT_ERR_FILE_READ) {
        if (notFits(path, readFileHead(path), &refusal)) return refusal;
    }
    // Without a known reason, a format error ends here and no listing is tried. A read error goes
    // on, so that a truncated file still gets its units listed.
    if (code == FLT_ERR_FILE_FORMAT) {
        refusal.sentence = path + ": " + describeResult(code, Operation::Read);
        return refusal;
    }
    UnitList list = listUnits(path, true, LARGEST_PLANE);
    // The empty list makes whyRefused speak from the code alone. unitsListed stays false, so the
    // JSON has null for the units.
    if (!list.lost.empty()) {
        // The refusal stands; only what the file holds is not known.
        refusal.sentence = path + ": " + whyRefused(code, UnitList{}) +
                           "; its units could not be listed: CFITSIO " + list.lost;
        return refusal;
    }
    // The reason must be in place before addUnits, which continues this sentence.
    refusal.sentence = path + ": " + whyRefused(code, list);
    addUnits(path, list, &refusal);
    return refusal;
}

HostError readRefusal(const std::string& path, int32_t code) {
    Refusal refusal = describeReadRefusal(path, code);
    HostError error(EXIT_REFUSED, refusal.sentence, code, refusal.commands);
    // printError puts these unit lines before the commands, so each image's scaling is read before
    // the command that applies it.
    error.details = refusal.unitLines;
    if (refusal.unitsListed) error.unitsJson = unitsJson(refusal.units);
    return error;
}

// True, with the sentence filled in, for a path such as m31.fits[2] when no file has that name but
// m31.fits exists. On false the sentence is not touched.
bool namesAUnit(const std::string& path, std::string* sentence) {
    FileFacts s;
    size_t open = path.rfind('[');
    // The search for the bracket comes first and guards path.back(), which an empty path does not
    // allow. A file that really has the brackets in its name is taken as it is.
    if (open == std::string::npos || open == 0 || path.back() != ']' ||
        factsOfName(path, &s) == 0) {
        return false;
    }
    // Takes what lies between the brackets: m31.fits[2] has 11 characters with the bracket at 8,
    // so 11 - 8 - 2 = 1 character, "2". As the last bracket counts, a[b].fits[2] gives the file
    // a[b].fits.
    std::string unit = path.substr(open + 1, path.size() - open - 2);
    std::string file = path.substr(0, open);
    // Only plain digits count as a unit, so an image section such as [1:10,*] or an extension name
    // gets no such advice.
    if (unit.empty() || unit.find_first_not_of("0123456789") != std::string::npos ||
        factsOfName(file, &s) != 0) {
        return false;
    }
    *sentence = path + " cannot be read: there is no such file. [" + unit + "] is CFITSIO's "
                "way of naming unit " + unit + " of " + file + "; to list unit " + unit +
                ", use --page or info --units: '" + hostProgram() + " info --units " +
                shellWord(file) + "' lists the units, '" + hostProgram() + " info " +
                shellWord(file) + " --page N' page N";
    return true;
}
