// 8-bit previews of a page of any depth, for looking at, made without holding the page.
//
// A stretch works in two halves, each fed the page's rows in the order they are stored in
// the file (row 0 the first stored row), one row at a time, in the host's sample form (8-bit
// bytes, 16-bit unsigned values, 32-bit signed values, all in the machine's byte order):
//
//   1. The interval, from one or more passes over the rows. The load calls passRow() for
//      every row of the page, then endPass(), and makes another pass while endPass() says
//      true (a percentile of 32-bit samples takes two). Between passes a stretch keeps what
//      it needs to find its interval (counts, a few samples), never the page: its memory
//      must not grow with the page.
//   2. The mapping, in one more pass: mapRow() turns each row into 8-bit samples from the
//      row alone and what the passes found.
//
// A new stretch derives from PreviewStretch (or from LinearStretch, when its interval is
// mapped linearly onto 0 to 255), gets a name in Stretch (commands/Arguments.h) and a line
// in makeStretch().
#pragma once

#include <stdint.h>

#include <memory>

#include "commands/Arguments.h"
#include "pictures/Picture.h"

class PreviewStretch {
  public:
    explicit PreviewStretch(const PictureShape& page) : page(page) {}
    virtual ~PreviewStretch() = default;

    virtual void passRow(const uint8_t* samples) = 0;
    // True when one more pass over the rows is wanted.
    virtual bool endPass() = 0;
    // The row's samples as 0 to 255, into page.width bytes.
    virtual void mapRow(const uint8_t* samples, uint8_t* preview) const = 0;

  protected:
    PictureShape page;
};

// The interval [low, high] mapped linearly onto 0 to 255, samples outside it clipped; an
// interval of one value maps it (and what is below) to 0, what is above to 255.
class LinearStretch : public PreviewStretch {
  public:
    using PreviewStretch::PreviewStretch;
    void mapRow(const uint8_t* samples, uint8_t* preview) const override;

  protected:
    // Called by the derived stretch once its interval is known.
    void setInterval(const SampleRange& interval);

  private:
    uint8_t scaled(int64_t v) const;
    SampleRange interval;
    double span = 0;
    std::unique_ptr<uint8_t[]> table;  // the mapping of every value, for 8 and 16 bits
};

// The stretch of that name for a page of this shape: MinMax maps the smallest sample to 0
// and the largest to 255; Percentile the 0.5th to the 99.5th percentile, by nearest rank.
std::unique_ptr<PreviewStretch> makeStretch(Stretch stretch, const PictureShape& page);
