// libpng reports errors by longjmp: every call into it runs inside a function that set the
// jump (setjmp) and holds nothing that needs destroying, and libpng's message is kept here.
#pragma once

#include <png.h>

#include <new>
#include <string>

struct PngErrors {
    std::string message;  // libpng's, when it failed
};

// The error handler: keeps the message in the PngErrors given as libpng's error pointer.
inline void onPngError(png_structp png, png_const_charp message) {
    PngErrors* errors = (PngErrors*)png_get_error_ptr(png);
    errors->message = message;
    png_longjmp(png, 1);
}

inline void onPngWarning(png_structp, png_const_charp) {}

// libpng's records of one file, destroyed with their owner on every path.
struct PngWriteRecords {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteRecords() { png_destroy_write_struct(&png, &info); }
};

struct PngReadRecords {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadRecords() { png_destroy_read_struct(&png, &info, nullptr); }
};
