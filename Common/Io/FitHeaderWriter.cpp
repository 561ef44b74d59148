#include "FitHeaderWriter.h"

#include "FitFormat.h"
#include "KrnResult.h"
#include "KrnServices.h"

namespace {

const int32_t VALUE_END = 29;  // byte 30, counted from 0: where fixed-format values end

enum CardValue { CARD_NO_VALUE, CARD_TRUE, CARD_INTEGER };

struct CardLayout {
    const char* keyword;  // 8 bytes, blank-filled
    CardValue kind;
    int32_t value;
};

// Puts the decimal digits of value into the card so that its last digit is byte 30.
void putFixedInteger(uint8_t* card, int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    int32_t at = VALUE_END;
    do {
        card[at--] = (uint8_t)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) card[at] = '-';
}

int32_t writeCard(int32_t handle, const CardLayout& layout) {
    uint8_t card[FIT_CARD_SIZE];
    krnFill(card, ' ', FIT_CARD_SIZE);
    krnCopy(card, layout.keyword, FIT_KEYWORD_SIZE);
    card[FIT_KEYWORD_SIZE] = layout.kind == CARD_NO_VALUE ? ' ' : '=';
    if (layout.kind == CARD_TRUE) card[VALUE_END] = 'T';
    if (layout.kind == CARD_INTEGER) putFixedInteger(card, layout.value);
    return krnWrite(handle, card, FIT_CARD_SIZE) == FIT_CARD_SIZE ? FLT_SUCCESS
                                                                  : FLT_ERR_FILE_WRITE;
}

}  // namespace

int32_t fitWriteHeader(const FitHeaderSpec* header) {
    int32_t bits =
        header->bitsPerPixel == 8 || header->bitsPerPixel == 16 ? header->bitsPerPixel : 32;
    const CardLayout cards[] = {
        {"SIMPLE  ", CARD_TRUE, 0},
        {"BITPIX  ", CARD_INTEGER, bits},
        {"NAXIS   ", CARD_INTEGER, 2},
        {"NAXIS1  ", CARD_INTEGER, header->width},
        {"NAXIS2  ", CARD_INTEGER, header->height},
        {"END     ", CARD_NO_VALUE, 0},
    };
    for (const CardLayout& layout : cards) {
        int32_t result = writeCard(header->handle, layout);
        if (result != FLT_SUCCESS) return result;
    }
    // Blanks, one byte per write, up to the block boundary. Without the position, or with a
    // blank missing, the data would not begin at a block boundary: the file would read wrong.
    int32_t position = krnSeek(header->handle, 0, KRN_SEEK_CURRENT);
    if (position < 0) return FLT_ERR_FILE_WRITE;
    int32_t into = position % FIT_BLOCK_SIZE;
    for (int32_t i = into == 0 ? FIT_BLOCK_SIZE : into; i < FIT_BLOCK_SIZE; ++i) {
        if (krnWrite(header->handle, " ", 1) != 1) return FLT_ERR_FILE_WRITE;
    }
    return FLT_SUCCESS;
}
