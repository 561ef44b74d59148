#include "pictures/PictureRows.h"

#include "HostError.h"

void refusePicture(const InputFile& input, const std::string& why) {
    throw HostError(EXIT_REFUSED, input.name + " cannot be saved: " + why);
}
