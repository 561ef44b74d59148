// Grey PNG files of 8 and 16 bits through libpng. libpng reports errors by longjmp, so
// everything that must survive one lives in a record outside the jumping frames.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "HostError.h"
#include "pictures/ImageFiles.h"

namespace {

// Lives in the frame of readPng or writePng, which the jump does not unwind. The rows vector is
// here for that reason: as a local of readRows its destructor would be skipped by a longjmp.
struct PngJob {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;  // libpng's message, when it failed
    std::vector<png_bytep> rows;
};

// libpng requires that an error handler not return. The jump lands at the setjmp of readRows or
// writeRows, which then returns false with the message already stored.
void onPngError(png_structp png, png_const_charp message) {
    PngJob* job = (PngJob*)png_get_error_ptr(png);
    job->error = message;
    longjmp(png_jmpbuf(png), 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The reading: false with job->error set when libpng failed; refusals are left in why.
bool readRows(PngJob* job, Picture* picture, std::string* why) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_init_io(job->png, job->file);
    png_read_info(job->png, job->info);
    png_uint_32 width = png_get_image_width(job->png, job->info);
    png_uint_32 height = png_get_image_height(job->png, job->info);
    int depth = png_get_bit_depth(job->png, job->info);
    int type = png_get_color_type(job->png, job->info);
    // A refusal returns true, since libpng itself did not fail; the caller tells it from a success
    // by why not being empty.
    if (type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE)) {
        *why = "it is a colour picture; only grey pictures are saved";
        return true;
    }
    if (type & PNG_COLOR_MASK_ALPHA) {
        *why = "it has an alpha channel; only grey pictures without one are saved";
        return true;
    }
    if (width > INT32_MAX || height > INT32_MAX) {
        *why = "it is too large";
        return true;
    }
    // These settings need the depth from png_read_info and must come before png_read_update_info,
    // which applies them to the row layout. Expanding scales the samples to the full range: a
    // 4-bit 7 becomes 119, a 1-bit 1 becomes 255.
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    if (depth == 16) png_set_swap(job->png);  // to the machine's order (little-endian)
    // Lets png_read_image run every pass of an interlaced picture by itself.
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    allocatePicture(picture, (int32_t)width, (int32_t)height, depth == 16 ? 16 : 8, false);
    job->rows.resize(height);
    // libpng decodes straight into the picture's samples through these pointers, so the picture
    // must be allocated first and not resized until the reading ends.
    for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = picture->row((int32_t)y);
    png_read_image(job->png, job->rows.data());
    // Reads on to the end chunk, so a file cut off after its last row still counts as damaged.
    png_read_end(job->png, nullptr);
    return true;
}

bool writeRows(PngJob* job, const Picture& picture, Progress* progress) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_init_io(job->png, job->file);
    png_set_IHDR(job->png, job->info, (png_uint_32)picture.width, (png_uint_32)picture.height,
                 picture.bits, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    // Has to follow png_write_info: libpng takes up the swap only once it knows from the written
    // header that samples have 16 bits.
    if (picture.bits == 16) png_set_swap(job->png);
    for (int32_t y = 0; y < picture.height; ++y) {
        png_write_row(job->png, (png_const_bytep)picture.row(y));
        progress->stepDone();
    }
    png_write_end(job->png, nullptr);
    return true;
}

}  // namespace

Picture readPng(const std::string& path) {
    PngJob job;
    job.file = fopen(path.c_str(), "rb");
    if (!job.file) throw HostError(EXIT_REFUSED, path + " cannot be opened: " + strerror(errno));
    unsigned char signature[8] = {0};
    bool isPng = fread(signature, 1, 8, job.file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
    // readRows does not tell libpng that signature bytes were consumed, so it must find all eight
    // again at the start.
    rewind(job.file);
    Picture picture;
    std::string why;
    bool read = false;
    if (!isPng) {
        why = "it is not a PNG file";
    } else {
        job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, onPngError, onPngWarning);
        job.info = job.png ? png_create_info_struct(job.png) : nullptr;
        try {
            read = job.info && readRows(&job, &picture, &why);
        } catch (const HostError& e) {  // a picture too large to hold
            read = true;
            why = e.what();
        }
        png_destroy_read_struct(&job.png, &job.info, nullptr);
    }
    fclose(job.file);
    if (isPng && !read) why = "it is damaged or truncated (libpng: " + job.error + ")";
    if (!why.empty()) throw HostError(EXIT_REFUSED, path + " cannot be saved: " + why);
    return picture;
}

void writePng(const std::string& path, const std::string& displayName, const Picture& picture,
              Progress* progress) {
    PngJob job;
    job.file = fopen(path.c_str(), "wb");
    if (!job.file) {
        throw HostError(EXIT_REFUSED, displayName + " cannot be written: " + strerror(errno));
    }
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, onPngError, onPngWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    bool written = job.info && writeRows(&job, picture, progress);
    png_destroy_write_struct(&job.png, &job.info);
    // The last buffered bytes reach the file only at fclose, so its result decides success as much
    // as writeRows does.
    bool closed = fclose(job.file) == 0;
    if (!written || !closed) {
        // errno is used only when libpng succeeded and fclose failed; otherwise libpng's own
        // message is the reason.
        std::string why = !written ? (job.error.empty() ? "libpng failed" : job.error)
                                   : std::string(strerror(errno));
        throw HostError(EXIT_REFUSED, displayName + " cannot be written: " + why);
    }
}
