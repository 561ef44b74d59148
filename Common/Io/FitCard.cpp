// Reading cards and the values of their value fields.
#include "FitCard.h"

namespace {

const int32_t VALUE_START = 10;  // byte 11, counted from 0

bool isWhiteSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t fitCardInteger(const FitCard* card) {
    const uint8_t* c = card->bytes;
    int32_t i = VALUE_START;
    while (i < FIT_CARD_SIZE && isWhiteSpace(c[i])) ++i;
    bool negative = false;
    // At most one sign is consumed, so +-5 stops at the minus and gives 0.
    if (i < FIT_CARD_SIZE && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
    // Accumulate as a negative number so that INT32_MIN is reachable, saturating beyond it.
    int64_t value = 0;
    for (; i < FIT_CARD_SIZE && isDigit(c[i]); ++i) {
        value = value * 10 - (c[i] - '0');
        // The clamp holds value at -2147483649 or above, so the next digit reaches -21474836499 at
        // the lowest and a field full of digits cannot overflow 64 bits.
        if (value < INT32_MIN) value = INT32_MIN - (int64_t)1;
    }
    // The digits 2147483648 give INT32_MIN exactly after a minus sign, but INT32_MAX without one.
    if (negative) return value < INT32_MIN ? INT32_MIN : (int32_t)value;
    return value < -(int64_t)INT32_MAX ? INT32_MAX : (int32_t)-value;
}

bool fitCardLogical(const FitCard* card) {
    for (int32_t i = VALUE_START; i < FIT_CARD_SIZE; ++i) {
        if (card->bytes[i] != ' ') return card->bytes[i] == 'T';
    }
    return false;
}

bool fitCardNamesImage(const FitCard* card) {
    const uint8_t* c = card->bytes;
    int32_t i = VALUE_START;
    while (i < FIT_CARD_SIZE && (c[i] == ' ' || c[i] == '\'')) ++i;
    static const char image[] = "IMAGE";
    for (int32_t k = 0; k < 5; ++k, ++i) {
        // The bound is tested first because skipping blanks and apostrophes may have carried i to
        // 80, one past the last byte.
        if (i >= FIT_CARD_SIZE || c[i] != (uint8_t)image[k]) return false;
    }
    return true;
}
