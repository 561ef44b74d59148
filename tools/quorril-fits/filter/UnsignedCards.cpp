#include "filter/UnsignedCards.h"

#include <errno.h>
#include <string.h>

#include "FilterLimits.h"
#include "PlatformCalls.h"
#include "Retry.h"
#include "output/FileWriter.h"

namespace {

const size_t CARD = FIT_CARD_SIZE;
const size_t BLOCK = FITS_BLOCK;
// fltSave's header: SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2, then END as the sixth card.
const size_t END_AT = 5 * CARD;

// A card of the FITS standard's fixed format: the value's last character in column 30.
std::string card(const char* keyword, const char* value, const char* comment) {
    std::string text(keyword);
    text.resize(8, ' ');
    text += "= ";
    std::string v(value);
    text += std::string(20 - v.size(), ' ') + v;
    if (*comment) text += std::string(" / ") + comment;
    text.resize(CARD, ' ');
    return text;
}

// The first block, whole; false, with the reason in why, when it cannot be read so.
bool readFirstBlock(int fd, char* block, std::string* why) {
    size_t done = 0;
    while (done < BLOCK) {
        int64_t n = retryInterrupted(
            [&] { return readFileAt(fd, block + done, BLOCK - done, (int64_t)done); });
        if (n < 0) {
            *why = strerror(errno);
            return false;
        }
        if (n == 0) {
            *why = "its header ends after " + std::to_string(done) + " bytes";
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

bool startsWith(const char* at, const char* keyword) {
    return strncmp(at, keyword, strlen(keyword)) == 0;
}

// The header of a 16-bit save, as fltSave writes it: the cards are put only where END and
// the blanks after it stand, so no card of the filter's is lost.
bool isSixteenBitHeader(const char* block) {
    std::string bitpix = card("BITPIX", "16", "");
    if (!startsWith(block, "SIMPLE  =") || memcmp(block + CARD, bitpix.data(), CARD) != 0 ||
        !startsWith(block + 2 * CARD, "NAXIS   =") ||
        !startsWith(block + 3 * CARD, "NAXIS1  =") ||
        !startsWith(block + 4 * CARD, "NAXIS2  =")) {
        return false;
    }
    if (!startsWith(block + END_AT, "END     ")) return false;
    for (size_t k = END_AT + 3; k < BLOCK; ++k) {
        if (block[k] != ' ') return false;
    }
    return true;
}

}  // namespace

std::string addUnsignedCards(int fd) {
    char block[BLOCK];
    std::string why;
    if (!readFirstBlock(fd, block, &why)) return why;
    if (!isSixteenBitHeader(block)) return "the header that the filter wrote is not a 16-bit one";
    std::string cards = card("BZERO", "32768", "unsigned 16-bit samples: value = stored + 32768") +
                        card("BSCALE", "1", "") + std::string("END").append(CARD - 3, ' ');
    FileWriter writer(fd);
    writer.writeAt((int64_t)END_AT, cards.data(), cards.size());
    if (!writer.flush()) return strerror(writer.error);
    return std::string();
}
