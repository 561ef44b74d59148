// The header reader as fltInfo exposes it: which files are accepted, which pages they hold,
// and the code of every refusal.
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "FitsBuilder.h"
#include "Harness.h"

using namespace fixture;
using harness::runInfo;

namespace {

const int32_t UNSET = harness::SENTINEL_WORD;  // a field the filter left as the kernel passed it

// One file and what fltInfo must answer for it. The three tables below fill these in and check()
// runs them. A refused file's row carries zeros for the sizes and UNSET for the page count, and
// check() compares none of these.
struct ReaderCase {
    const char* name;
    // The whole file as bytes, often a header with no data behind it.
    std::string file;
    // Counted from 1, the primary image being page 1. It may lie past the last page: the answer is
    // then the last page found, so a case that asks for page 3 and expects pageCount 2 must get
    // the sizes of page 2.
    int32_t page;
    // 1 for an accepted file, otherwise the negative code of the refusal.
    int32_t result;
    int32_t width, height, bits;
    int32_t pageCount;  // UNSET when fltInfo must not write it
};

// A file of one image with its data. With extend false the header promises no extensions, so the
// reader has no reason to look past the primary.
std::string primary(int32_t bits, int32_t w, int32_t h, bool extend) {
    Fits f;
    primaryImage(f, bits, w, h, extend);
    return f.data(samples(bits, w, h)).fill().bytes;
}

// A 4 x 3 primary of 16 bits, then one image per entry of bitsList. The sizes grow with the place
// in the list, so the answer shows which page it came from: page 2 is 5 x 2, page 3 is 6 x 3. The
// primary takes two blocks of 2880 bytes, header and data, which is why substr(5760) on the result
// leaves the extensions alone.
std::string withExtensions(std::initializer_list<int32_t> bitsList, bool extend = true) {
    Fits f;
    primaryImage(f, 16, 4, 3, extend).data(samples(16, 4, 3)).fill();
    int32_t n = 0;
    // The comma keeps ++n inside the loop, which has no braces. As a statement of its own it would
    // run once, after the loop, and each extension would be 5 x 2.
    for (int32_t bits : bitsList) imageExtension(f, bits, 5 + n, 2 + n, 10 + n), ++n;
    return f.bytes;
}

// A header with no data after it. Cases built on it may promise data of nearly 2 GiB from a file
// of one block: the 46340 x 46340 image is accepted, so fltInfo judges by the header and does not
// ask whether the data are there.
std::string headerCards(std::initializer_list<std::string> list) {
    Fits f;
    f.cards({logicalCard("SIMPLE", true)}).cards(list).end();
    return f.bytes;
}

// The same, padded with COMMENT cards so that END falls in the second block: data at 5760.
std::string twoBlockHeader(std::initializer_list<std::string> list) {
    Fits f;
    f.cards({logicalCard("SIMPLE", true)}).cards(list);
    // A block holds 36 cards. SIMPLE and these 36 already fill one and spill over, so END falls in
    // the second block for any list of up to 34 cards. With the four cards used below, END is card
    // 42.
    for (int32_t i = 0; i < 36; ++i) f.cards({card("COMMENT")});
    return f.end().bytes;
}

// A 1 x 1 primary whose header holds these EXTEND cards, then a 2 x 2 IMAGE extension.
std::string extendCards(std::initializer_list<std::string> list) {
    Fits f;
    // The list comes after the axes because the reader takes axes by place: a card put between
    // NAXIS and NAXIS1 would be consumed as the first axis, and the width would stay 1.
    f.cards({logicalCard("SIMPLE", true), intCard("BITPIX", 8), intCard("NAXIS", 2),
             intCard("NAXIS1", 1), intCard("NAXIS2", 1)})
        .cards(list)
        .end()
        .data("x")
        .fill();
    return imageExtension(f, 8, 2, 2).bytes;
}

// Used with a length of 240, which is three cards: SIMPLE and the two after it stay, while END, or
// the axis cards that NAXIS announced, are gone.
std::string cut(std::string s, size_t length) { return s.substr(0, length); }

// Each file is the same valid one with its first card altered, so a refusal can come from nothing
// but that change. String indexes count from 0 and the case names count bytes from 1: index 29 is
// byte 30. Code -7 means that the file ended before a full card could be read, 79 bytes being one
// too few; -9 means that a card was read and is not a true SIMPLE.
std::vector<ReaderCase> signatureCases() {
    std::string good = primary(8, 2, 2, false);
    std::string tight = good, noValue = good, noEquals = good, lower = good, lookalike = good;
    std::string lastByte = good;
    // The 22 characters cover indexes 8 to 29, so the card keeps its length: '=' stays in byte 9,
    // and the first T lands in byte 10, where a blank belongs.
    tight.replace(8, 22, "=T                   T");  // a T in byte 30 too: only byte 10 is wrong
    // Byte 8 is the last of the keyword. A comparison of the first seven bytes would still take
    // this card for SIMPLE.
    lookalike[7] = 'X';
    // Indexes 10 to 79 are replaced by 69 blanks and the T, 70 bytes for 70. This file is
    // accepted: the value may stand anywhere up to the end of the card, not just in byte 30.
    lastByte.replace(10, 70, std::string(69, ' ') + "T");
    noValue.replace(10, 20, std::string(20, ' '));
    noEquals[8] = ' ';
    lower.replace(0, 6, "simple");
    std::string falseValue = good;
    // Byte 30 is where the fixed format puts a logical value, so this overwrites the T itself.
    falseValue[29] = 'F';
    return {
        {"shorter than a card", good.substr(0, 79), 1, -7, 0, 0, 0, UNSET},
        {"empty file", "", 1, -7, 0, 0, 0, UNSET},
        {"T right after the equals sign", tight, 1, -9, 0, 0, 0, UNSET},
        {"value F", falseValue, 1, -9, 0, 0, 0, UNSET},
        {"value of blanks", noValue, 1, -9, 0, 0, 0, UNSET},
        {"no value indicator", noEquals, 1, -9, 0, 0, 0, UNSET},
        {"lower-case keyword", lower, 1, -9, 0, 0, 0, UNSET},
        {"SIMPLE X is not SIMPLE", lookalike, 1, -9, 0, 0, 0, UNSET},
        {"the value T in byte 80", lastByte, 1, 1, 2, 2, 8, UNSET},
        {"not FITS at all", std::string(2880, 'x'), 1, -9, 0, 0, 0, UNSET},
        {"valid", good, 1, 1, 2, 2, 8, UNSET},
    };
}

// Refusals here are -144 for a header that holds no image, -11 for more than one plane or a size
// that cannot be carried, -27 for a BITPIX that is not supported, and -7 for a header that ends
// before END. An unsupported BITPIX decides at once, even with NAXIS = 0 after it. NAXIS = 0
// decides only when the header is over, since a later NAXIS can replace it. A width or height of 0
// is accepted, but a later axis of 0 gives -144.
std::vector<ReaderCase> primaryCases() {
    // The size cases sit on either side of 2^31. Bits x width: 32 x 67108864 is 2^31, one pixel
    // fewer passes. Rows padded to 4 bytes: 4 x 536870912 is 2^31, one row fewer passes. End of
    // data: 64 x 33554342 + 5760 is 2^31, while 93368729 x 23 + 2880 is 2^31 - 1 and passes.
    // Saturation shows in the code returned: 2^40 cut to its low 32 bits would be 0 and give -144,
    // and 2^31 would turn negative and pass as a plane.
    return {
        {"NAXIS = 0", headerCards({intCard("BITPIX", 8), intCard("NAXIS", 0)}), 1, -144, 0, 0, 0,
         UNSET},
        {"NAXIS = 0 with EXTEND and images after",
         Fits{headerCards({intCard("BITPIX", 8), intCard("NAXIS", 0), logicalCard("EXTEND", true)})}
                 .bytes +
             withExtensions({8}).substr(5760),
         1, -144, 0, 0, 0, UNSET},
        {"no NAXIS card", headerCards({intCard("BITPIX", 16)}), 1, 1, 0, 0, 16, UNSET},
        {"no BITPIX card",
         headerCards({intCard("NAXIS", 2), intCard("NAXIS1", 7), intCard("NAXIS2", 3)}), 1, 1, 7, 3,
         0, UNSET},
        {"negative NAXIS consumes no card",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", -3), intCard("NAXIS1", 9)}), 1, 1, 1,
         1, 8, UNSET},
        {"NAXIS = 1 gives height 1",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 1), intCard("NAXIS1", 9)}), 1, 1, 9, 1,
         8, UNSET},
        {"NAXIS3 = 1 is a plane",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 3), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", 1)}),
         1, 1, 4, 5, 8, UNSET},
        {"later axes of -1 and of -2^40 are planes",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 4), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", -1),
                      intCard("NAXIS4", -1099511627776)}),
         1, 1, 4, 5, 8, UNSET},
        {"a later axis of 2^40 saturates and refuses the file",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 3), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", 1099511627776)}),
         1, -11, 0, 0, 0, UNSET},
        {"a later axis of 2^31 saturates to 2^31 - 1, not wraps to -2^31",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 3), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", 2147483648)}),
         1, -11, 0, 0, 0, UNSET},
        {"NAXIS3 = 0 holds no image",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 3), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", 0)}),
         1, -144, 0, 0, 0, UNSET},
        {"NAXIS3 = 1 and NAXIS4 = 0 hold no image, extensions or not",
         Fits{headerCards({intCard("BITPIX", 8), intCard("NAXIS", 4), intCard("NAXIS1", 4),
                           intCard("NAXIS2", 5), intCard("NAXIS3", 1), intCard("NAXIS4", 0),
                           logicalCard("EXTEND", true)})}
                 .bytes +
             withExtensions({8}).substr(5760),
         1, -144, 0, 0, 0, UNSET},
        {"NAXIS3 = 3 refuses the file",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 3), intCard("NAXIS1", 4),
                      intCard("NAXIS2", 5), intCard("NAXIS3", 3)}),
         1, -11, 0, 0, 0, UNSET},
        {"axes by place: the first card after NAXIS is not NAXIS1",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS2", 6),
                      intCard("NAXIS1", 9)}),
         1, 1, 1, 1, 8, UNSET},
        {"BITPIX -32 stops at once", headerCards({intCard("BITPIX", -32), intCard("NAXIS", 0)}), 1,
         -27, 0, 0, 0, UNSET},
        {"BITPIX 64", headerCards({intCard("BITPIX", 64)}), 1, -27, 0, 0, 0, UNSET},
        {"a later NAXIS replaces an earlier failure",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 0), intCard("NAXIS", 2),
                      intCard("NAXIS1", 3), intCard("NAXIS2", 2)}),
         1, 1, 3, 2, 8, UNSET},
        {"no END card", cut(headerCards({intCard("BITPIX", 8), intCard("NAXIS", 0)}), 240), 1, -7,
         0, 0, 0, UNSET},
        {"cut inside the axes",
         cut(headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 3)}), 240),
         1, -7, 0, 0, 0, UNSET},
        {"negative NAXIS1 cannot be carried",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", -4),
                      intCard("NAXIS2", 2)}),
         1, -11, 0, 0, 0, UNSET},
        {"data size beyond 32 bits",
         headerCards({intCard("BITPIX", 32), intCard("NAXIS", 2), intCard("NAXIS1", 65536),
                      intCard("NAXIS2", 65536)}),
         1, -11, 0, 0, 0, UNSET},
        // Each size check alone, at its bound and one past it.
        {"no BITPIX: a negative width, though no byte of data",
         headerCards({intCard("NAXIS", 2), intCard("NAXIS1", -1), intCard("NAXIS2", 3)}), 1, -11, 0,
         0, 0, UNSET},
        {"a negative height of width 0",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 0),
                      intCard("NAXIS2", -1)}),
         1, -11, 0, 0, 0, UNSET},
        {"bits x width of 2^31, no rows",
         headerCards({intCard("BITPIX", 32), intCard("NAXIS", 2), intCard("NAXIS1", 67108864),
                      intCard("NAXIS2", 0)}),
         1, -11, 0, 0, 0, UNSET},
        {"bits x width of 2^31 - 32, no rows",
         headerCards({intCard("BITPIX", 32), intCard("NAXIS", 2), intCard("NAXIS1", 67108863),
                      intCard("NAXIS2", 0)}),
         1, 1, 67108863, 0, 32, UNSET},
        {"an image size (rows in 32-bit words) of 2^31, with 2^29 bytes of data",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 1),
                      intCard("NAXIS2", 536870912)}),
         1, -11, 0, 0, 0, UNSET},
        {"an image size of 2^31 - 4",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 1),
                      intCard("NAXIS2", 536870911)}),
         1, 1, 1, 536870911, 8, UNSET},
        {"data that end at byte 2^31 once the header's two blocks are added",
         twoBlockHeader({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 64),
                         intCard("NAXIS2", 33554342)}),
         1, -11, 0, 0, 0, UNSET},
        {"data that end at byte 2^31 - 1, after a header of one block",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 93368729),
                      intCard("NAXIS2", 23)}),
         1, 1, 93368729, 23, 8, UNSET},
        {"a NAXIS1 of 2^64 + 5 saturates, not wraps to 5",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2),
                      card("NAXIS1  = 18446744073709551621"), intCard("NAXIS2", 1)}),
         1, -11, 0, 0, 0, UNSET},
        // Integer values: where they begin, what is white space before them, where they end.
        {"the value field begins at byte 11",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), card("NAXIS1  =12"),
                      intCard("NAXIS2", 3)}),
         1, 1, 2, 3, 8, UNSET},
        {"blank, tab, LF, VT, FF and CR before the digits",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), card("NAXIS1  =  \t\n\v\f\r7"),
                      intCard("NAXIS2", 3)}),
         1, 1, 7, 3, 8, UNSET},
        {"backspace and SO are not white space: no digits",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), card("NAXIS1  = \b7"),
                      card("NAXIS2  = \x0e"
                           "3")}),
         1, 1, 0, 0, 8, UNSET},
        {"the digits end at / or :",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), card("NAXIS1  = 12/ width"),
                      card("NAXIS2  = 3:")}),
         1, 1, 12, 3, 8, UNSET},
        {"a value of blanks is 0; digits run up to byte 80",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), card("NAXIS1  ="),
                      card("NAXIS2  = " + std::string(69, '0') + "3")}),
         1, 1, 0, 3, 8, UNSET},
        // Keywords are all 8 bytes: a card that matches one in its first 7 is another card.
        {"BITPIX X is not BITPIX",
         headerCards({intCard("BITPIX", 8), intCard("BITPIX X", -32), intCard("NAXIS", 2),
                      intCard("NAXIS1", 3), intCard("NAXIS2", 2)}),
         1, 1, 3, 2, 8, UNSET},
        {"NAXIS  X is not NAXIS",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 3),
                      intCard("NAXIS2", 2), intCard("NAXIS  X", 0)}),
         1, 1, 3, 2, 8, UNSET},
        {"NAXIS1 X is not NAXIS1",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1 X", 9),
                      intCard("NAXIS2", 2)}),
         1, 1, 1, 2, 8, UNSET},
        {"NAXIS2 X is not NAXIS2",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 3),
                      intCard("NAXIS2 X", 9)}),
         1, 1, 3, 1, 8, UNSET},
        {"the largest data that fit are accepted",
         headerCards({intCard("BITPIX", 8), intCard("NAXIS", 2), intCard("NAXIS1", 46340),
                      intCard("NAXIS2", 46340)}),
         1, 1, 46340, 46340, 8, UNSET},
    };
}

std::vector<ReaderCase> extensionCases() {
    // The table stands between the primary and two images. Page 3 must be the 2 x 9 image and the
    // count 3: the table takes no page number, yet the scan has to get past its data to reach what
    // follows.
    std::string table;
    {
        Fits f;
        primaryImage(f, 8, 3, 3, true).data(samples(8, 3, 3)).fill();
        tableExtension(f, 100, 200);
        imageExtension(f, 8, 6, 7);
        imageExtension(f, 32, 2, 9);
        table = f.bytes;
    }
    // An extension with five planes is passed over, where a primary with three refuses the whole
    // file. The image after it becomes page 2.
    std::string cube;
    {
        Fits f;
        primaryImage(f, 8, 3, 3, true).data(samples(8, 3, 3)).fill();
        // The data match the header: 40 x 200 samples are the 40 x 40 x 5 that the axes announce,
        // 8000 bytes padded to three blocks. The next header therefore starts where the scan
        // computes it.
        f.cards({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 3),
                 intCard("NAXIS1", 40), intCard("NAXIS2", 40), intCard("NAXIS3", 5)})
            .end()
            .data(samples(8, 40, 200))
            .fill();
        imageExtension(f, 16, 2, 2);
        cube = f.bytes;
    }
    // Puts the given header between a 3 x 3 primary and a 2 x 2 image. If it counts as a page,
    // page 2 is its own 4 x 4 and the count is 3; if not, page 2 is the 2 x 2 image and the count
    // is 2. One block of data follows whatever the header claims, so in cases with a missing,
    // negative or huge size the scan must still find the last image behind a block that its header
    // does not describe.
    auto extensionWith = [](std::initializer_list<std::string> list) {
        Fits f;
        primaryImage(f, 8, 3, 3, true).data(samples(8, 3, 3)).fill();
        f.cards(list).end().data(samples(8, 4, 4)).fill();
        imageExtension(f, 8, 2, 2);
        return f.bytes;
    };
    // Six blocks: header and data of the primary, of the 5 x 2 image and of the 6 x 3 image. The
    // cuts below are counted back from the end: two blocks less 160 bytes leaves the last header
    // with two cards.
    std::string twoImages = withExtensions({8, 32});
    // Keeps 10 of the 72 bytes of the last image's data. Its header is whole, so it still counts
    // as page 3 with its full size.
    std::string lastData = twoImages.substr(0, twoImages.size() - 2880 + 10);
    // The cases that expect -27 ask for page 1, although the bad BITPIX is in an extension: the
    // scan runs over the extensions whichever page is wanted, and one such card refuses the file.
    // An extension whose size cannot be carried merely loses its page. One true EXTEND card is
    // enough to start the scan, before or after a false one. The extension's kind is matched by
    // the letters IMAGE after any blanks, so IMAGEX passes and IMAG does not.
    return {
        {"EXTEND = T: images become pages", twoImages, 3, 1, 6, 3, 32, 3},
        {"EXTEND absent: one page", withExtensions({8, 32}, false), 3, 1, 4, 3, 16, UNSET},
        {"EXTEND = F: one page", extendCards({logicalCard("EXTEND", false)}), 2, 1, 1, 1, 8, UNSET},
        {"EXTEND = T, then F: the scan runs",
         extendCards({logicalCard("EXTEND", true), logicalCard("EXTEND", false)}), 2, 1, 2, 2, 8,
         2},
        {"EXTEND = F, then T: the scan runs",
         extendCards({logicalCard("EXTEND", false), logicalCard("EXTEND", true)}), 2, 1, 2, 2, 8,
         2},
        {"EXTEND X is not EXTEND", extendCards({logicalCard("EXTEND X", true)}), 2, 1, 1, 1, 8,
         UNSET},
        {"not true: T in byte 10, t, F before a T",
         extendCards({card("EXTEND  =T"), card("EXTEND  = t"), card("EXTEND  = F T")}), 2, 1, 1, 1,
         8, UNSET},
        {"a table is walked block by block", table, 3, 1, 2, 9, 32, 3},
        {"a cube is skipped, the scan goes on", cube, 2, 1, 2, 2, 16, 2},
        {"BITPIX -32 in an extension refuses the file", withExtensions({8, -32}), 1, -27, 0, 0, 0,
         UNSET},
        {"BITPIX -32 after the extension's NAXIS",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("NAXIS", 2), intCard("NAXIS1", 4),
                        intCard("NAXIS2", 4), intCard("BITPIX", -32)}),
         1, -27, 0, 0, 0, UNSET},
        {"extension without NAXIS is not a page",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8)}), 2, 1, 2, 2, 8, 2},
        {"extension with NAXIS = 0 has no data: the next header is found",
         [] {
             // Built by hand because extensionWith would add a block of data. Here the next header
             // follows END's block directly: a computed size of even one byte would round up to a
             // block and carry the scan past the 2 x 5 image.
             Fits f;
             primaryImage(f, 8, 3, 3, true).data(samples(8, 3, 3)).fill();
             f.cards({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 0)})
                 .end();
             imageExtension(f, 16, 2, 5);
             return f.bytes;
         }(),
         2, 1, 2, 5, 16, 2},
        {"extension with NAXIS3 = 0 has no data: the image after it is the next page",
         [] {
             // Again no data block follows. Without the third axis the size would be 30 x 20 x 2 =
             // 1200 bytes, one block, and the 7 x 6 image behind it would be missed.
             Fits f;
             primaryImage(f, 8, 3, 3, true).data(samples(8, 3, 3)).fill();
             f.cards({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 16), intCard("NAXIS", 3),
                      intCard("NAXIS1", 30), intCard("NAXIS2", 20), intCard("NAXIS3", 0)})
                 .end();
             imageExtension(f, 8, 7, 6);
             return f.bytes;
         }(),
         2, 1, 7, 6, 8, 2},
        {"extension without BITPIX is a page of depth 0",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("NAXIS", 2), intCard("NAXIS1", 4),
                        intCard("NAXIS2", 4)}),
         2, 1, 4, 4, 0, 3},
        {"IMAGEX counts as an image",
         extensionWith({stringCard("XTENSION", "IMAGEX"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4)}),
         2, 1, 4, 4, 8, 3},
        {"blanks inside the quotes before IMAGE",
         extensionWith({card("XTENSION= '  IMAGE'"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4)}),
         2, 1, 4, 4, 8, 3},
        {"IMAG does not",
         extensionWith({stringCard("XTENSION", "IMAG"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4)}),
         3, 1, 2, 2, 8, 2},
        {"blanks and apostrophes only do not",
         extensionWith({card("XTENSION= ''' '' '"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4)}),
         3, 1, 2, 2, 8, 2},
        {"XTENSIOX is not XTENSION",
         extensionWith({card("XTENSIOX= 'IMAGE   '"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4)}),
         3, 1, 2, 2, 8, 2},
        {"END    X does not end an extension header",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4), card("END    X"),
                        intCard("BITPIX", -32)}),
         1, -27, 0, 0, 0, UNSET},
        {"BITPIX X is not an extension's BITPIX",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8),
                        intCard("BITPIX X", -32), intCard("NAXIS", 2), intCard("NAXIS1", 4),
                        intCard("NAXIS2", 4)}),
         2, 1, 4, 4, 8, 3},
        {"NAXIS  X is not an extension's NAXIS",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", 4), intCard("NAXIS  X", 0)}),
         2, 1, 4, 4, 8, 3},
        {"negative extension NAXIS2 is not a page",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 4), intCard("NAXIS2", -4)}),
         3, 1, 2, 2, 8, 2},
        {"extension whose data end past 2^31 - 1 only with its offset is not a page",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                        intCard("NAXIS1", 64), intCard("NAXIS2", 33554387)}),
         3, 1, 2, 2, 8, 2},
        {"huge extension is not a page and the scan goes on",
         extensionWith({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 32), intCard("NAXIS", 2),
                        intCard("NAXIS1", 2000000000), intCard("NAXIS2", 2000000000)}),
         3, 1, 2, 2, 8, 2},
        {"cut inside an extension header keeps earlier pages",
         twoImages.substr(0, twoImages.size() - 2 * 2880 + 160), 3, 1, 5, 2, 8, 2},
        {"cut inside the last extension's data keeps it", lastData, 3, 1, 6, 3, 32, 3},
        {"garbage after the last unit", twoImages + std::string(5000, '\x7f'), 3, 1, 6, 3, 32, 3},
    };
}

// Writes the case's file, asks fltInfo for the page and compares the answer. The expectations do
// not end the test, so the cases after a failing one still run, and the trace puts the case's name
// on each failure.
void check(const ReaderCase& c) {
    SCOPED_TRACE(c.name);
    std::string path = harness::tempPath("reader.fits");
    harness::writeFile(path, c.file);
    harness::InfoRun run = runInfo(path, c.page);
    // A refusal has no sizes to compare, so it leaves here before the fields of the record are
    // looked at.
    if (c.result != FLT_SUCCESS) {
        harness::expectRefusedCleanly(run, c.result, c.page);
        return;
    }
    EXPECT_EQ(run.result, c.result);
    // The message is evaluated only when the expectation fails, that is, when leftovers has an
    // element; front() on an empty one would be undefined.
    EXPECT_TRUE(run.leftovers.empty()) << run.leftovers.front();
    EXPECT_TRUE(run.handleStillOpen);
    EXPECT_EQ(run.record.width, c.width);
    EXPECT_EQ(run.record.height, c.height);
    EXPECT_EQ(run.record.bitsPerPixel, c.bits);
    // With a single page the record must still hold the sentinel: a filter that wrote a count of 1
    // would fail here. A count is expected once the scan has found a second page.
    EXPECT_EQ(run.record.pageCount, c.pageCount);
}

}  // namespace

TEST(HeaderReader, Signature) {
    for (const ReaderCase& c : signatureCases()) check(c);
}

TEST(HeaderReader, PrimaryHeader) {
    for (const ReaderCase& c : primaryCases()) check(c);
}

TEST(HeaderReader, ExtensionScan) {
    for (const ReaderCase& c : extensionCases()) check(c);
}

// Data that end in the last block below 2^31: the next block boundary, where the scan would
// look next, no 32-bit position reaches. The scan ends there with the pages found, as at the
// end of the file. The files are sparse: only their headers are written.
TEST(HeaderReader, ScanEndsWhereNoBlockBoundaryFits) {
    // Both files end at the same byte: 4 x 536870161 + 2880 for the primary, and 4 x 536868721 +
    // 8640 for the extension, whose data begin after three blocks. That is 4 bytes into a block;
    // the next boundary is 2,147,486,400, beyond the largest 32-bit position, 2,147,483,647.
    struct Case {
        const char* name;
        bool extension;  // the data are an extension's (else the primary's)
        int32_t height;  // of a 4-pixel-wide 8-bit image: data end at byte 2,147,483,524
        int32_t pageCount;
    } cases[] = {
        {"the primary's data", false, 536870161, UNSET},
        {"the last extension's data", true, 536868721, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fits f;
        if (c.extension) {
            primaryImage(f, 8, 1, 1, true).data("x").fill();
            // The header alone, as in the other branch: the data come from the resize below.
            f.cards({stringCard("XTENSION", "IMAGE"), intCard("BITPIX", 8), intCard("NAXIS", 2),
                     intCard("NAXIS1", 4), intCard("NAXIS2", c.height)})
                .end();
        } else {
            primaryImage(f, 8, 4, c.height, true);
        }
        std::string path = harness::tempPath("near-2GiB.fits");
        harness::writeFile(path, f.bytes);
        // Growing the file adds zero bytes up to the exact end of the data, with no padding to a
        // block. This overload throws on failure, so a file system that cannot hold such a length
        // stops the test here rather than showing up as a wrong page count.
        std::filesystem::resize_file(std::filesystem::u8path(path),
                                     (uintmax_t)f.bytes.size() + 4 * (uintmax_t)c.height);
        // Page 2 serves both cases: it is the extension in the second, and in the first it lies
        // past the only page, so the primary answers. The height expected below is therefore
        // c.height either way.
        harness::InfoRun run = runInfo(path, 2);
        std::filesystem::remove(std::filesystem::u8path(path));
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.record.pageCount, c.pageCount);
        EXPECT_EQ(run.record.height, c.height);
        EXPECT_TRUE(run.leftovers.empty());
    }
}
