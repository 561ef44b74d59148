/*
 * Turns a result code of the filter into the words that end an error sentence, with one switch
 * over the codes that also looks at the operation where reading and saving differ.
 */
#include "Messages.h"

#include "KrnResult.h"

// Only FLT_ERR_DIMENSIONS and FLT_ERR_BITS_PER_PIXEL depend on the operation: the first blames the
// picture when saving and the axes of the primary image when reading. The other codes read the
// same either way.
std::string describeResult(int32_t code, Operation operation) {
    bool saving = operation == Operation::Save;
    switch (code) {
    case FLT_ERR_NO_MEMORY:
        return "the kernel ran out of memory";
    case FLT_ERR_FILE_WRITE:
        return "a write stored fewer bytes than asked (is the disk full?)";
    case FLT_ERR_FILE_READ:
        return "the file is truncated: it ends inside a header or inside the image's data";
    case FLT_ERR_NO_FILE_NAME:
        return "the filter was given no file name";
    case FLT_ERR_FILE_FORMAT:
        return "not a FITS file (its first card is not SIMPLE = T)";
    case FLT_ERR_FILE_OPEN:
        return "the file cannot be opened";
    case FLT_ERR_DIMENSIONS:
        return saving ? "the picture is too large for a FITS file of the filter"
                      : "the primary image has a third axis longer than 1, or axis lengths "
                        "that are negative or too large for the filter";
    case FLT_ERR_FILE_CREATE:
        return "the file cannot be created";
    case FLT_ERR_BITS_PER_PIXEL:
        return saving ? "the filter writes only 8, 16 or 32 bits per sample"
                      : "an image of the file has a BITPIX other than 8, 16 or 32 "
                        "(floating-point and 64-bit samples are not supported)";
    case FLT_ERR_NOT_SUPPORTED:
        return "the primary header has no image (NAXIS = 0)";
    default:
        // A code with no case of its own still reaches the user, as its number.
        return "the filter stopped with result code " + std::to_string(code);
    }
}
