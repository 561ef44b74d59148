/*
 * Words the refusals that the picture readers share. Each is thrown as a HostError with
 * EXIT_REFUSED whose text starts with the input's name, so a caller need not handle a result.
 */
#include "pictures/PictureRows.h"

#include "HostError.h"

void refusePicture(const InputFile& input, const std::string& why) {
    throw HostError(EXIT_REFUSED, input.name + " cannot be saved: " + why);
}

void refuseTiffSamples(const InputFile& input, uint32_t bits, uint32_t format) {
    const char* kind = format == 3   ? "floating-point"
                       : format == 2 ? "signed"
                       : format == 1 ? "unsigned"
                                     : "complex";
    refusePicture(input, "its samples are " + std::to_string(bits) + "-bit " + kind +
                             " numbers; unsigned 8, 16 or 32 bits, or signed 32 bits, are read");
}

// Returns only when the choice can stand: page 0 passes if there is at most one page, while page 3
// of 2 is refused.
void checkPageChoice(const InputFile& input, int64_t pages, int32_t page) {
    std::string count = std::to_string(pages) + (pages == 1 ? " page" : " pages");
    if (page == 0 && pages > 1) {
        refusePicture(input, "it has " + count + "; choose the one to save with --page N (1 to " +
                                 std::to_string(pages) + ")");
    }
    if (page > pages) {
        throw HostError(EXIT_REFUSED, input.name + " has " + count + "; there is no page " +
                                          std::to_string(page));
    }
}
