// 8-bit previews of a page of any depth, for looking at, made without holding the page.
//
// A stretch works in two halves, each fed the page's rows in the order they are stored in
// the file (row 0 the first stored row, whatever the picture's orientation), one row at a
// time, in the host's sample form (8-bit bytes, 16-bit unsigned values, 32-bit signed
// values, all in the machine's byte order; SampleRows.h):
//
//   1. The display limits, from one or more passes over the rows. The load calls passRow()
//      for every row of the page, then endPass(), and makes another pass while endPass()
//      says true (a percentile of 32-bit samples takes two). Between passes the stretch
//      keeps what it needs to find its limits (counts, a sample of 1,000 values), never the
//      page: its memory does not grow with the page (LimitsFinder.h).
//   2. The mapping, in one more pass: mapRow() turns each row into 8-bit samples from the
//      row alone and the limits, through the choice's curve (GreyMap.h).
//
// A new interval goes into LimitsFinder, a new curve into Curves; StretchChoice names them.
#pragma once

#include <stdint.h>

#include <memory>

#include "pictures/Picture.h"
#include "previews/GreyMap.h"
#include "previews/LimitsFinder.h"
#include "previews/StretchChoice.h"

class PreviewStretch {
  public:
    PreviewStretch(const StretchChoice& choice, const PictureShape& page);

    void passRow(const uint8_t* samples) { finder.addRow(samples); }
    // True when one more pass over the rows is wanted.
    bool endPass();
    // The row's samples as 0 to 255, into page.width bytes; after the last pass.
    void mapRow(const uint8_t* samples, uint8_t* preview) const {
        map->mapRow(samples, page.width, preview);
    }

  private:
    StretchChoice choice;
    PictureShape page;
    LimitsFinder finder;
    std::unique_ptr<GreyMap> map;
};
