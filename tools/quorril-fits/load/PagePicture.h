// The load job for one page: its rows from the filter into a picture, through a stretch for
// an 8-bit preview. Used for one file and for each page of many.
#pragma once

#include <string>

#include "filter/PageInfo.h"
#include "input/InputFile.h"
#include "output/PictureOutput.h"
#include "pictures/ImageFormat.h"
#include "pictures/PictureWriter.h"
#include "previews/StretchChoice.h"

// What a load makes of a page.
struct PictureRequest {
    ImageFormat format = ImageFormat::Png;
    bool stretched = false;  // an 8-bit preview through `stretch`
    StretchChoice stretch;
    bool topDown = false;  // the first stored row at the top
    PngChoice png;
};

// Refuses (HostError) a page that cannot become the picture asked, from what fltInfo gave:
// no samples, a depth the format cannot hold and no stretch asked, no rows or columns,
// rows too long for a PNG. Nothing is read or written.
void checkPageFits(const std::string& inputName, const PageInfo& page,
                   const PictureRequest& request);

// The page into output, which is then committed: a stretch's passes over the rows for its
// limits, then one more pass of the rows into the picture's writer. Throws HostError.
void writePagePicture(const InputFile& input, const PageInfo& page, const PictureRequest& request,
                      PictureOutput& output);
