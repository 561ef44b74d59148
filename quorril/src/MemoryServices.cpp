// Memory, byte and bitmap services of the stand-in kernel.
#include <stdlib.h>
#include <string.h>

#include "KrnServices.h"
#include "Ledger.h"
#include "ProbeState.h"

using namespace quorril;

namespace {

// Bytes for count x elementSize, or -1 when negative or beyond 32 bits.
int32_t blockSize(int32_t count, int32_t elementSize) {
    if (count < 0 || elementSize < 0) return -1;
    int64_t bytes = (int64_t)count * elementSize;
    return bytes > INT32_MAX ? -1 : (int32_t)bytes;
}

uint32_t word(const uint8_t* at) {
    uint32_t w;
    memcpy(&w, at, 4);
    return w;
}

// True when the count bytes (count > 0) differ somewhere. Keywords and short literals, up to
// 16 bytes, are compared without a call: 32-bit words from the start and from the end,
// overlapping in the middle; a keyword's 8 bytes, the compare a header reader makes at every
// card, as two words with no arithmetic on the count.
inline bool bytesDiffer(const void* a, const void* b, int32_t count) {
    const uint8_t* x = (const uint8_t*)a;
    const uint8_t* y = (const uint8_t*)b;
    if (count == 8) return ((word(x) ^ word(y)) | (word(x + 4) ^ word(y + 4))) != 0;
    if (count < 4 || count > 16) return memcmp(x, y, (size_t)count) != 0;
    uint32_t differ = (word(x) ^ word(y)) | (word(x + count - 4) ^ word(y + count - 4));
    if (count > 8) {
        differ |= (word(x + 4) ^ word(y + 4)) | (word(x + count - 8) ^ word(y + count - 8));
    }
    return differ != 0;
}

// The general path of krnCompare: the probe, and compares of other lengths.
NOINLINE int32_t compareGeneral(const void* a, const void* b, int32_t count) {
    bool fail = probeEnter(ProbeCompare);
    int32_t equal = !(count > 0 && bytesDiffer(a, b, count));
    int32_t result = fail ? 1 : !equal;
    probeLeave("krnCompare", count, 0, 0, result, fail && equal);
    return result;
}

// The general path of krnRealloc: the probe, a null block, every failure.
NOINLINE void* reallocLogged(void* block, int32_t newSize, int32_t line, const wchar_t* unit) {
    bool fail = probeEnter(ProbeRealloc);
    // The block's address for the log, taken while it is live; 0 when it is not.
    intptr_t entry = (intptr_t)block;
    void* moved = nullptr;
    if (!block) {
        if (!fail && newSize >= 0) moved = malloc(newSize > 0 ? (size_t)newSize : 1);
        if (moved) ledgerAddBlock(moved, newSize, line, unit);
    } else {
        // A failed move keeps the block as it was, in the ledger too.
        moved = ledgerResizeBlock(block, newSize, fail, line, unit);
        if (!moved && !ledgerHasBlock(block)) {
            probeAnomaly("krnRealloc of an unknown block");
            entry = 0;
        }
    }
    probeLeave("krnRealloc", (int64_t)(intptr_t)entry, newSize, line, (int64_t)(intptr_t)moved,
               fail && (entry || !block) && newSize >= 0, unit);
    return moved;
}

}  // namespace

extern "C" {

void* KRN_CALL krnAlloc(int32_t count, int32_t elementSize, int32_t line, const wchar_t* unit) {
    bool fail = probeEnter(ProbeAlloc);
    int32_t size = blockSize(count, elementSize);
    void* block = nullptr;
    if (!fail && size >= 0) {
        block = malloc(size > 0 ? (size_t)size : 1);  // a block even for 0 bytes
        if (block) ledgerAddBlock(block, size, line, unit);
    }
    probeLeave("krnAlloc", count, elementSize, line, (int64_t)(intptr_t)block, fail && size >= 0,
               unit);
    return block;
}

void* KRN_CALL krnRealloc(void* block, int32_t newSize, int32_t line, const wchar_t* unit) {
    // The usual resize, of a block with the probe disarmed: the ledger and realloc.
    if (block && !probeArmedNow) {
        void* moved = ledgerResizeBlock(block, newSize, false, line, unit);
        if (!moved && !ledgerHasBlock(block)) probeAnomaly("krnRealloc of an unknown block");
        return moved;
    }
    return reallocLogged(block, newSize, line, unit);
}

int32_t KRN_CALL krnFree(void* block, int32_t line, const wchar_t* unit) {
    probeEnter(ProbeFree);
    int32_t result = 1;
    if (!block || !ledgerRemoveBlock(block)) {
        probeAnomaly(block ? "krnFree of an unknown block" : "krnFree of null");
        result = 0;
    } else {
        free(block);
    }
    probeLeave("krnFree", (int64_t)(intptr_t)block, line, 0, result, false, unit);
    return result;
}

int32_t KRN_CALL krnCompare(const void* a, const void* b, int32_t count) {
    // A keyword's 8 bytes with the probe disarmed, inline; every other compare is a jump to
    // the general path, so that the usual one saves one register only.
    if (count == 8 && !probeArmedNow) return bytesDiffer(a, b, 8);
    return compareGeneral(a, b, count);
}

int32_t KRN_CALL krnCopy(void* destination, const void* source, int32_t count) {
    probeEnter(ProbeCopy);
    if (count > 0) memmove(destination, source, (size_t)count);
    probeLeave("krnCopy", count, 0, 0, 1, false);
    return 1;
}

int32_t KRN_CALL krnFill(void* destination, int32_t value, int32_t count) {
    probeEnter(ProbeFill);
    if (count > 0) memset(destination, value, (size_t)count);
    probeLeave("krnFill", value, count, 0, 1, false);
    return 1;
}

int32_t KRN_CALL krnPrepareBitmap(BitmapRecord* bitmap) {
    probeEnter(ProbePrepareBitmap);
    probeLeave("krnPrepareBitmap", bitmap ? bitmap->rowOrder : 0,
               bitmap ? bitmap->sampleOrder : 0, 0, 1, false);
    return 1;
}

}  // extern "C"
