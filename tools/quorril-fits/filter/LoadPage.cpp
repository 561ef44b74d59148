#include "filter/LoadPage.h"

#include <string.h>

#include "HostError.h"
#include "KrnResult.h"
#include "commands/Progress.h"
#include "describing/Messages.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"

namespace {

struct LoadContext {
    Picture* picture;
    bool topDown;
    int32_t rowsReceived;
    std::string problem;  // why the callback stopped the load, when it did
    Progress* progress;
};

// One row as the filter delivers it (16-bit samples little-endian signed, 32-bit samples
// big-endian as stored) into the picture's row, in the picture's own sample form.
void convertRow(const uint8_t* from, uint8_t* to, int32_t width, int32_t bits) {
    if (bits == 8) {
        memcpy(to, from, (size_t)width);
    } else if (bits == 16) {
        for (int32_t x = 0; x < width; ++x) {
            // value = stored + 32768, which in 16 bits flips the sign bit.
            uint16_t v = (uint16_t)((from[2 * x] | from[2 * x + 1] << 8) ^ 0x8000);
            memcpy(to + 2 * x, &v, 2);
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* b = from + 4 * x;
            uint32_t v = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
            memcpy(to + 4 * x, &v, 4);
        }
    }
}

int32_t KRN_CALL receiveRow(int32_t userData, BitmapRecord* bitmap, uint8_t* row, int32_t flags,
                            int32_t rowIndex, int32_t rowCount, int32_t callbackValue) {
    (void)flags;
    (void)callbackValue;
    LoadContext* c = (LoadContext*)(intptr_t)userData;
    Picture* p = c->picture;
    if (bitmap->rowOrder != FLT_ROW_ORDER_FILE) {
        c->problem = "the filter announced row order " + std::to_string(bitmap->rowOrder) +
                     ", which this host does not know";
        return 0;
    }
    if (rowCount != 1 || rowIndex < 0 || rowIndex >= p->height) {
        c->problem = "the filter delivered row " + std::to_string(rowIndex) + " of a page of " +
                     std::to_string(p->height) + " rows";
        return 0;
    }
    int32_t y = c->topDown ? rowIndex : p->height - 1 - rowIndex;
    convertRow(row, p->row(y), p->width, p->bits);
    c->rowsReceived++;
    c->progress->stepDone();
    return FLT_SUCCESS;
}

}  // namespace

Picture loadPage(const std::string& path, const PageInfo& page, bool topDown) {
    if (page.bitsPerPixel != 8 && page.bitsPerPixel != 16 && page.bitsPerPixel != 32) {
        throw HostError(EXIT_REFUSED, path + ": page " + std::to_string(page.page) +
                                          " has no samples (its header has no BITPIX)");
    }
    Picture picture;
    allocatePicture(&picture, page.width, page.height, page.bitsPerPixel,
                    page.bitsPerPixel == 32);
    Progress progress("loading page " + std::to_string(page.page), page.height);
    LoadContext context{&picture, topDown, 0, std::string(), &progress};

    quorril::LoadCall call;
    quorril::prepareLoad(&call, 0, path.c_str(), page.page, receiveRow,
                         (int32_t)(intptr_t)&context, 0);
    call.bitmap.width = page.width;
    call.bitmap.height = page.height;
    call.bitmap.bitsPerPixel = page.bitsPerPixel;

    int32_t result = fitsFilter().load(&call.request);
    if (!context.problem.empty()) throw HostError(EXIT_REFUSED, path + ": " + context.problem);
    if (result != FLT_SUCCESS) {
        Refusal refusal = describeReadRefusal(path, result);
        throw HostError(EXIT_REFUSED, refusal.sentence, result, refusal.commands);
    }
    if (context.rowsReceived != page.height) {
        throw HostError(EXIT_REFUSED, path + ": the filter delivered " +
                                          std::to_string(context.rowsReceived) + " of " +
                                          std::to_string(page.height) + " rows");
    }
    return picture;
}
