/*
 * Has the filter load one page and passes its rows on as they come. loadPageRows gives the filter
 * receiveRow as callback and a LoadContext as the state both share; receiveRow checks each row's
 * place, converts it and hands it to the sink. A failure inside the callback is only recorded
 * there, and loadPageRows throws it once the filter has returned.
 */
#include "filter/LoadPage.h"

#include <string.h>

#include <exception>
#include <vector>

#include "HostError.h"
#include "KrnResult.h"
#include "describing/Refusals.h"
#include "filter/FilterLocation.h"
#include "quorril/Requests.h"

namespace {

// Lives on the stack of loadPageRows for one load call; sink and progress belong to the caller.
struct LoadContext {
    PictureShape shape;
    PageRowSink* sink;
    Progress* progress;
    std::vector<uint8_t> row;  // the row in the host's sample form
    int32_t rowsReceived;
    std::string problem;             // why the callback stopped the load, when the filter erred
    std::exception_ptr sinkFailure;  // what the sink threw
};

// One row as the filter delivers it (16-bit samples little-endian signed, 32-bit samples
// big-endian as stored) into the host's sample form.
void convertRow(const uint8_t* from, uint8_t* to, int32_t width, int32_t bits) {
    if (bits == 8) {
        memcpy(to, from, (size_t)width);
    } else if (bits == 16) {
        // Bytes 00 80 (stored -32768) become 0, 00 00 become 32768 and FF 7F become 65535.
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

// Nothing thrown may cross the filter's frames: a failure is kept and the load stopped.
int32_t KRN_CALL receiveRow(int32_t userData, BitmapRecord* bitmap, uint8_t* row, int32_t flags,
                            int32_t rowIndex, int32_t rowCount, int32_t callbackValue) {
    (void)flags;
    (void)callbackValue;
    LoadContext* c = (LoadContext*)(intptr_t)userData;
    if (bitmap->rowOrder != FLT_ROW_ORDER_FILE) {
        c->problem = "the filter announced row order " + std::to_string(bitmap->rowOrder) +
                     ", which this host does not know";
        return 0;
    }
    // Rows must come singly and without gap or repeat, so the sink sees 0, 1, 2 and so on. On a
    // page of 3 rows a fourth row, index 3, matches rowsReceived and is stopped by the last test
    // alone.
    if (rowCount != 1 || rowIndex != c->rowsReceived || rowIndex >= c->shape.height) {
        c->problem = "the filter delivered row " + std::to_string(rowIndex) + " of a page of " +
                     std::to_string(c->shape.height) + " rows, after " +
                     std::to_string(c->rowsReceived);
        return 0;
    }
    try {
        convertRow(row, c->row.data(), c->shape.width, c->shape.bits);
        c->sink->row(rowIndex, c->row.data());
    } catch (...) {
        c->sinkFailure = std::current_exception();
        return 0;
    }
    // Counted once the sink has taken the row, so a failed row is not included.
    c->rowsReceived++;
    c->progress->stepDone();
    return FLT_SUCCESS;
}

}  // namespace

PictureShape pageShape(const PageInfo& page) {
    PictureShape shape;
    shape.width = page.width;
    shape.height = page.height;
    shape.bits = page.bitsPerPixel;
    shape.isSigned = page.bitsPerPixel == 32;
    return shape;
}

void loadPageRows(const InputFile& input, const PageInfo& page, PageRowSink& sink,
                  Progress& progress) {
    LoadContext context{pageShape(page), &sink, &progress, {}, 0, std::string(), nullptr};
    // One buffer serves every row and is overwritten by the next, so a sink that needs samples
    // later must copy them.
    context.row.resize(context.shape.rowBytes());

    quorril::LoadCall call;
    quorril::prepareLoad(&call, 0, input.kernelName.c_str(), page.page, receiveRow,
                         (int32_t)(intptr_t)&context, 0);
    call.bitmap.width = page.width;
    call.bitmap.height = page.height;
    call.bitmap.bitsPerPixel = page.bitsPerPixel;

    int32_t result = fitsFilter().load(&call.request);
    // The sink's exception and the host's own complaint come before the result code, because a
    // stopped load may also return an error that would hide the cause.
    if (context.sinkFailure) std::rethrow_exception(context.sinkFailure);
    if (!context.problem.empty()) {
        throw HostError(EXIT_REFUSED, input.name + ": " + context.problem);
    }
    if (result != FLT_SUCCESS) refuseRead(input, result);
    // receiveRow refuses surplus rows; a filter that reports success too early shows only here.
    if (context.rowsReceived != page.height) {
        throw HostError(EXIT_REFUSED, input.name + ": the filter delivered " +
                                          std::to_string(context.rowsReceived) + " of " +
                                          std::to_string(page.height) + " rows");
    }
}
