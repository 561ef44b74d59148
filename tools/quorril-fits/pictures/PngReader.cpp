// Grey PNG pictures of 1 to 16 bits to save, through libpng. Rows can only be decoded in
// order, top first, so they go into a spill file as they come; an interlaced picture is
// put together there, pass after pass.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "HostError.h"
#include "Progress.h"
#include "Retry.h"
#include "pictures/PictureRows.h"
#include "pictures/PngErrors.h"
#include "pictures/RowSpill.h"

namespace {

// The file's bytes for libpng, read a block at a time.
struct PngSource {
    // block holds the file's bytes from offset to offset + filled, and at is the next one to hand
    // out. The block is used up when at equals filled, which is also the starting state, so the
    // first request reads.
    int fd = -1;
    int64_t offset = 0;  // of the block
    size_t at = 0;
    size_t filled = 0;
    uint8_t block[65536];
};

void readBytes(png_structp png, png_bytep into, png_size_t count) {
    PngSource* s = (PngSource*)png_get_io_ptr(png);
    while (count > 0) {
        if (s->at == s->filled) {
            ssize_t n = retryInterrupted([s] {
                return pread(s->fd, s->block, sizeof s->block, (off_t)(s->offset + s->filled));
            });
            if (n <= 0) png_error(png, n < 0 ? strerror(errno) : "the file ends too early");
            s->offset += (int64_t)s->filled;
            s->filled = (size_t)n;
            s->at = 0;
        }
        size_t step = s->filled - s->at < count ? s->filled - s->at : count;
        memcpy(into, s->block + s->at, step);
        s->at += step;
        into += step;
        count -= step;
    }
}

struct PngHeader {
    png_uint_32 width, height;
    int depth, type, passes;
};

// Each call into libpng sits in a function of its own that set the jump and holds nothing
// that needs destroying.
bool readHeader(png_structp png, png_infop info, PngSource* source, PngHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, readBytes);
    png_read_info(png, info);
    h->width = png_get_image_width(png, info);
    h->height = png_get_image_height(png, info);
    h->depth = png_get_bit_depth(png, info);
    h->type = png_get_color_type(png, info);
    return true;
}

// Called only after the colour, alpha and size refusals, with the depth readHeader found. It fills
// in passes, which readHeader leaves unset.
bool prepareRows(png_structp png, png_infop info, PngHeader* h) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (h->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (h->depth == 16) png_set_swap(png);  // to the machine's order (little-endian)
    // Gives 7 for an interlaced picture and 1 otherwise. The caller must then ask for every row
    // once in each pass.
    h->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

// The jump is set anew for each row, because a jump buffer is no longer valid once the function
// that set it has returned.
bool readRow(png_structp png, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool readEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::unique_ptr<PictureRows> readPngRows(const InputFile& input, const ShapeCheck& check) {
    unsigned char signature[8] = {0};
    ssize_t got = pread(input.fd, signature, 8, 0);
    if (got < 0) {
        throw HostError(EXIT_REFUSED, input.name + " cannot be read: " + strerror(errno));
    }
    if (got != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        refusePicture(input, "it is not a PNG file");
    }
    PngErrors errors;
    PngReadRecords records;
    records.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    records.info = records.png ? png_create_info_struct(records.png) : nullptr;
    if (!records.info) throw std::bad_alloc();
    png_structp png = records.png;
    std::unique_ptr<PngSource> source(new PngSource());
    source->fd = input.fd;
    auto damaged = [&]() {
        refusePicture(input, shortReadReason(input, "it is damaged or truncated (libpng: " +
                                                        errors.message + ")"));
    };
    PngHeader h;
    if (!readHeader(png, records.info, source.get(), &h)) damaged();
    if (h.type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE)) {
        refusePicture(input, "it is a colour picture; only grey pictures are saved");
    }
    // A tRNS chunk in a grey picture makes one grey level transparent: an alpha channel too.
    if ((h.type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, records.info, PNG_INFO_tRNS)) {
        refusePicture(input, "it has an alpha channel; only grey pictures without one are saved");
    }
    if (h.width > INT32_MAX || h.height > INT32_MAX) refusePicture(input, "it is too large");
    if (!prepareRows(png, records.info, &h)) damaged();

    std::unique_ptr<SpilledRows> rows(new SpilledRows(input));
    PictureShape& shape = rows->shape;
    shape.width = (int32_t)h.width;
    shape.height = (int32_t)h.height;
    shape.bits = h.depth == 16 ? 16 : 8;
    check(shape);
    rows->spill.reset(new RowSpill(shape.rowBytes(), shape.height, input.name + " cannot be saved"));
    std::vector<uint8_t> row(shape.rowBytes());
    Progress progress("reading " + input.name, shape.height);
    for (int pass = 0; pass < h.passes; ++pass) {
        bool last = pass == h.passes - 1;
        for (int32_t y = 0; y < shape.height; ++y) {
            // The passes of an interlaced picture fill in the rows that earlier ones began.
            if (pass > 0 && !rows->spill->get(y, row.data())) {
                refusePicture(input, "its rows cannot be read back from the scratch file");
            }
            if (!readRow(png, row.data())) damaged();
            if (last) addRowToRange(shape, row.data(), &rows->range);
            if (h.passes == 1) rows->spill->append(row.data());
            else rows->spill->put(y, row.data());
            if (last) progress.stepDone();
        }
    }
    if (!readEnd(png)) damaged();
    rows->spill->finishWriting();
    return std::unique_ptr<PictureRows>(rows.release());
}
