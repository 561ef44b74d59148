// One header card: reading it, naming its keyword, and the values in its value field.
// Every value read stops at byte 80 of the card; cards carry no terminator.
#pragma once

#include <stdint.h>

#include "FitFileEnds.h"
#include "FitFormat.h"
#include "FitState.h"
#include "KrnResult.h"
#include "KrnServices.h"

struct FitCard {
    uint8_t bytes[FIT_CARD_SIZE];
};

// Reading a card and naming its keyword are inline: the walk over a table does both at
// every block, and nothing else.

// One krnRead of a whole card: 1, and position moves past the card. When fewer than 80
// bytes came, position stays at the card's start: -7 when the card lies wholly inside the
// file, whose bytes the kernel then failed to give; FIT_FILE_ENDS when it runs past fileSize.
inline int32_t fitReadCard(FitState* state, FitCard* card) {
    if (krnRead(state->handle, card->bytes, FIT_CARD_SIZE) != FIT_CARD_SIZE) {
        bool inside = (int64_t)state->position + FIT_CARD_SIZE <= state->fileSize;
        return inside ? (int32_t)FLT_ERR_FILE_READ : (int32_t)FIT_FILE_ENDS;
    }
    // Wrap-free: a position that cannot move on stays at 2^31 - 1, past every fileSize.
    state->position =
        state->position <= INT32_MAX - FIT_CARD_SIZE ? state->position + FIT_CARD_SIZE : INT32_MAX;
    return FLT_SUCCESS;
}
// True when bytes 1 to 8 equal the keyword, an 8-byte literal padded with blanks.
inline bool fitCardIs(const FitCard* card, const char keyword[FIT_KEYWORD_SIZE + 1]) {
    return krnCompare(card->bytes, keyword, FIT_KEYWORD_SIZE) == 0;
}
// The integer from byte 11: leading white space, an optional sign, the digits up to the first
// other character; 0 when there are none. Values beyond 32 bits saturate.
int32_t fitCardInteger(const FitCard* card);
// The logical from byte 11: true only when the first non-blank character is T.
bool fitCardLogical(const FitCard* card);
// True when the first run without blanks and apostrophes from byte 11 begins with IMAGE.
bool fitCardNamesImage(const FitCard* card);
