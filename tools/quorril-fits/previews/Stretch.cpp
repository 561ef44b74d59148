/*
 * Runs the limit passes and, once the finder wants no more rows, builds the grey map that mapRow
 * needs.
 */
#include "previews/Stretch.h"

PreviewStretch::PreviewStretch(const StretchChoice& choice, const PictureShape& page)
    : choice(choice), page(page), finder(choice, page.bits, page.width, page.height) {}

bool PreviewStretch::endPass() {
    if (finder.finishPass()) return true;
    map.reset(new GreyMap(finder.limits(), choice.curve, page.bits));
    return false;
}
