/*
 * Puts a filter result code into words and, when a read was refused, looks into the file's first
 * block for a closer reason and for commands that get at the contents. describeReadRefusal leads:
 * for a format or read error it asks notFits first, then it parses the mandatory cards once into
 * PrimaryCards, and the code picks the function that words the refusal from them. The general
 * wording of describeResult is the last resort. Nothing is kept between calls.
 */
#include "describing/Messages.h"

#include <errno.h>
#include <stdlib.h>

#include <vector>

#include "KrnResult.h"
#include "describing/FileHead.h"

// The text has neither path nor full stop, so that a caller can put "PATH: " before it. The
// operation changes the words of two codes, dimensions and bits per pixel; an unlisted code keeps
// its number in the text.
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

// A word the shell passes on unchanged: quoted when it holds anything but plain characters.
std::string shellWord(const std::string& text) {
    // Brackets, spaces, quotes and ~ are left out on purpose: a.fits[1] must come out as
    // 'a.fits[1]', or the shell could take [1] for a file pattern.
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/,:@%=";
    // An empty text is quoted too, since without the quotes the argument would vanish from the
    // command.
    if (!text.empty() && text.find_first_not_of(plain) == std::string::npos) return text;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
    // again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// CFITSIO's way to one unit of a file, as a command the user can paste.
std::string imcopy(const std::string& path, const std::string& unit, const std::string& out) {
    // Path and unit are quoted as one word because CFITSIO reads the brackets as part of the file
    // name. The output name goes in unquoted, so it must be a plain literal, as it is in each call
    // here.
    return "imcopy " + shellWord(path + unit) + " " + out;
}

// False when text is the suffix and nothing more: such a name would leave none for the unpacked
// file.
bool endsWith(const std::string& text, const char* end) {
    std::string e = end;
    return text.size() > e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

// The primary header's mandatory cards, in the places the FITS standard gives them.
struct PrimaryCards {
    // Check this before using bitpix, which may hold part of a number when the card did not parse.
    bool hasBitpix = false;
    bool hasAxes = false;  // NAXIS was read, from 0 to 999
    long long bitpix = 0;
    std::vector<long long> axes;        // NAXIS1, NAXIS2, ...; -1 where a card is not readable
    std::vector<std::string> axisText;  // the same as the cards write them
};

// Accepts a card only when its whole value is one decimal integer in range: "16" passes, "16.5"
// and "" fail. The card must stand at the given index, counted from 0.
bool integerValue(const FileHead& head, int index, const char* keyword, long long* value,
                  std::string* text) {
    if (!headCardValue(head, index, keyword, text) || text->empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // make a good number fail.
    errno = 0;
    *value = strtoll(text->c_str(), &end, 10);
    return *end == 0 && errno == 0;
}

// Reads card 1 as BITPIX, card 2 as NAXIS and card 2 + k as NAXISk. It stops at the first of
// BITPIX and NAXIS that fails, leaving hasAxes false; the bound of 999 also keeps the loop and the
// cast to int small.
PrimaryCards primaryCards(const FileHead& head) {
    PrimaryCards p;
    long long axisCount = 0;
    std::string text;
    p.hasBitpix = integerValue(head, 1, "BITPIX", &p.bitpix, &text);
    if (!p.hasBitpix || !integerValue(head, 2, "NAXIS", &axisCount, &text) || axisCount < 0 ||
        axisCount > 999) {
        return p;
    }
    // Set for NAXIS = 0 as well: true with no axes means a header known to have no image, false
    // means that nothing is known of the axes.
    p.hasAxes = true;
    for (int k = 1; k <= (int)axisCount; ++k) {
        long long length;
        // An unreadable card still takes its place in both lists, so that axes[k - 1] stays
        // NAXISk. The head holds 36 cards of 80 bytes, so NAXIS34 and later ones (card 36 on) end
        // up as -1.
        if (!integerValue(head, 2 + k, ("NAXIS" + std::to_string(k)).c_str(), &length, &text)) {
            length = -1;
            if (text.empty()) text = "?";
        }
        p.axes.push_back(length);
        p.axisText.push_back(text);
    }
    return p;
}

// The first axis of length 0, counted from 1; 0 when there is none.
size_t zeroAxis(const PrimaryCards& p) {
    for (size_t k = 0; k < p.axes.size(); ++k) {
        if (p.axes[k] == 0) return k + 1;
    }
    return 0;
}

// Joins the cards' own text and not the parsed numbers, so that an unreadable length does not show
// as -1.
std::string shapeOf(const PrimaryCards& p) {
    std::string shape;
    for (size_t k = 0; k < p.axisText.size(); ++k) shape += (k ? " x " : "") + p.axisText[k];
    return shape;
}

// Whatever is neither -32 nor -64 is called 64-bit integer, so the caller must have tested for
// these three values first.
std::string depthName(long long bitpix) {
    if (bitpix == -32) return "32-bit floating-point samples (BITPIX = -32)";
    if (bitpix == -64) return "64-bit floating-point samples (BITPIX = -64)";
    return "64-bit integer samples (BITPIX = 64)";
}

// What the file is when it is no FITS file at all; an empty sentence when it may be one.
Refusal notFits(const std::string& path, const FileHead& head) {
    // The magic bytes come before the size tests, so that a tiny gzip file is called gzip and not
    // a file too short for a card.
    if (const KnownFormat* k = knownFormatOf(head)) {
        std::string what = path + " is " + k->name + ", not a FITS file as it stands";
        if (!k->unpack) {
            if (!k->saved) return {what, {}};
            return {what + "; 'quorril-fits save PICTURE OUT.fits' writes a grey one as a FITS "
                           "file (PICTURE named .png, .tif or .pgm)",
                    {}};
        }
        std::string command = std::string(k->unpack) + " " + shellWord(path);
        // gunzip and its like refuse a name without their suffix, so such a file goes through
        // standard output to out.fits. With the suffix, -k keeps the packed file beside the
        // unpacked one.
        if (k->suffix) {
            command = endsWith(path, k->suffix)
                          ? std::string(k->unpack) + " -k " + shellWord(path)
                          : std::string(k->unpack) + " -c " + shellWord(path) + " > out.fits";
        }
        return {what + "; unpack it first", {command}};
    }
    // An unknown size is -1 and passes both size tests, so that a file whose head could not be
    // read is not called empty or short.
    if (head.size == 0) return {path + " is not a FITS file: it is empty (0 bytes)", {}};
    if (head.size > 0 && head.size < 80 && head.bytes.compare(0, 6, "SIMPLE") != 0) {
        return {path + " is not a FITS file: it holds " + std::to_string((long long)head.size) +
                    (head.size == 1 ? " byte" : " bytes") +
                    ", less than one 80-byte header card, and does not begin with SIMPLE",
                {}};
    }
    std::string simple;
    if (headCardValue(head, 0, "SIMPLE", &simple) && simple == "F") {
        return {path + " is not a FITS file by its own first card: SIMPLE = F says that it does "
                       "not conform to the FITS standard, and the filter reads only files that "
                       "say they do",
                {}};
    }
    // The empty sentence tells describeReadRefusal to go on to the header cards.
    return {};
}

Refusal noPrimaryImage(const std::string& path, const std::string& why) {
    return {path + ": " + why + "; the file's images, if any, are in extensions after this "
                "empty primary header, which this filter does not read. CFITSIO copies one out "
                "as a file of its own",
            {imcopy(path, "[1]", "out.fits") + "   # the first extension; [2] the second"}};
}

// A primary header with an axis of length 0 (NAXIS = 0 when it has none): no image at all.
Refusal emptyPrimary(const std::string& path, const PrimaryCards& p) {
    // Random groups are marked by NAXIS1 = 0 with more axes after it, such as 0 x 3 x 40. A lone
    // NAXIS1 = 0 is just an empty image.
    size_t zero = zeroAxis(p);
    if (zero == 1 && p.axes.size() > 1) {
        return {path + ": its primary header holds random groups (NAXIS1 = 0), not an image; "
                       "the filter reads images only",
                {}};
    }
    // The caller has made sure that there are no axes or that one is 0, so zero == 0 here means
    // NAXIS = 0.
    std::string which = zero ? "NAXIS" + std::to_string(zero) : std::string("NAXIS");
    return noPrimaryImage(path, "its primary header holds no image (" + which + " = 0)");
}

Refusal unreadDepth(const std::string& path, const PrimaryCards& p) {
    // pixj asks CFITSIO for 32-bit integers, which drop the fraction: 1.25 is stored as 1, but as
    // 125 with X*100. The hint is added for the negative, floating-point depths.
    if (p.hasBitpix && (p.bitpix == -32 || p.bitpix == -64 || p.bitpix == 64)) {
        return {path + ": page 1, the primary image, has " + depthName(p.bitpix) +
                    "; the filter reads 8, 16 and 32-bit integers only. CFITSIO makes a copy "
                    "in 32-bit integers",
                {imcopy(path, "[0][pixj X]", "out.fits") +
                 (p.bitpix < 0 ? "   # X*100 in place of X keeps two decimals" : "")}};
    }
    if (p.hasBitpix && p.bitpix != 8 && p.bitpix != 16 && p.bitpix != 32) {
        return {path + ": its primary header gives BITPIX = " + std::to_string(p.bitpix) +
                    ", which no FITS image has (8, 16, 32, 64, -32 or -64)",
                {}};
    }
    // The primary's depth is one that the filter takes, or could not be read, so the sentence
    // points to an extension.
    return {path + ": an image of the file, in an extension, is floating point or 64-bit "
                   "(BITPIX -32, -64 or 64), and the filter then refuses the whole file, page 1 "
                   "included. CFITSIO copies page 1 out, or that extension in 32-bit integers",
            {imcopy(path, "[0]", "page1.fits"),
             imcopy(path, "[N][pixj X]", "out.fits") + "   # N: the extension's number, from 1"}};
}

// Builds the CFITSIO section while it looks for a cube: both image axes whole, each further axis
// held at its first element. Four axes give [*,*,1:1,1:1].
Refusal badAxes(const std::string& path, const PrimaryCards& p) {
    bool cube = false;
    std::string plane = "[*,*";
    for (size_t k = 2; k < p.axes.size(); ++k) {
        cube = cube || p.axes[k] > 1;
        plane += ",1:1";
    }
    if (cube) {
        return {path + ": the primary image has " + std::to_string(p.axes.size()) + " axes (" +
                    shapeOf(p) + "); the filter reads two-dimensional images only. CFITSIO "
                    "copies one plane out",
                {imcopy(path, plane + "]", "plane1.fits")}};
    }
    // Further axes of length 1 do not make a cube, so what is left to blame is the lengths
    // themselves.
    std::string lengths = p.axes.size() >= 2 ? " (" + shapeOf(p) + ")" : std::string();
    return {path + ": the primary image's axis lengths" + lengths + " are negative or give "
                   "sizes beyond the 2 GiB that the filter's 32-bit records carry",
            {}};
}

}  // namespace

Refusal describeReadRefusal(const std::string& path, int32_t code) {
    FileHead head = readFileHead(path);
    if (code == FLT_ERR_FILE_FORMAT || code == FLT_ERR_FILE_READ) {
        Refusal what = notFits(path, head);
        if (!what.sentence.empty()) return what;
    }
    PrimaryCards primary = primaryCards(head);
    // With NAXIS = 0 and BITPIX = -32, the bits-per-pixel code is thus answered with the missing
    // image; advice on converting page 1 would lead nowhere.
    bool sizes = code == FLT_ERR_NOT_SUPPORTED || code == FLT_ERR_BITS_PER_PIXEL ||
                 code == FLT_ERR_DIMENSIONS;
    // Whatever the filter stopped at, a primary header without data holds no image.
    if (sizes && primary.hasAxes && (primary.axes.empty() || zeroAxis(primary))) {
        return emptyPrimary(path, primary);
    }
    // Still reached when the axes could not be read or none of them is 0, hence the wording
    // without an axis name.
    if (code == FLT_ERR_NOT_SUPPORTED) return noPrimaryImage(path, "its primary header holds no image");
    if (code == FLT_ERR_BITS_PER_PIXEL) return unreadDepth(path, primary);
    if (code == FLT_ERR_DIMENSIONS) return badAxes(path, primary);
    return {path + ": " + describeResult(code, Operation::Read), {}};
}
