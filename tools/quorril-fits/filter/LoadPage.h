// fltLoad as the kernel calls it: the rows of one page, in file order, converted into the
// host's sample form and handed on one at a time. Nothing holds the page.
#pragma once

#include <stdint.h>

#include "Progress.h"
#include "filter/PageInfo.h"
#include "input/InputFile.h"
#include "pictures/Picture.h"

struct PageRowSink {
    virtual ~PageRowSink() = default;
    // Row fileRow of the page (0 the first row stored) in the sample form of pageShape.
    // May throw HostError: the load then stops, and loadPageRows throws it.
    virtual void row(int32_t fileRow, const uint8_t* samples) = 0;
};

// The rows that loadPageRows delivers: 16-bit samples unsigned (stored value + 32768), 8-bit
// and 32-bit samples with their stored values (32 bits signed).
PictureShape pageShape(const PageInfo& page);

// One fltLoad of the page that describePage gave: every row to the sink, in file order.
// Throws HostError when the filter or the sink fails.
void loadPageRows(const InputFile& input, const PageInfo& page, PageRowSink& sink,
                  Progress& progress);
