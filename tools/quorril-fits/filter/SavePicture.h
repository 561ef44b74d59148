// fltSave as the kernel calls it, with the kernel's row conversion (SaveBegin, SaveGetRow,
// SaveEnd) turning the picture's samples into rows of the depth asked.
#pragma once

#include <stdint.h>

#include <string>

#include "pictures/Picture.h"
#include "pictures/PictureRows.h"

// Whether every sample of the picture can be stored at the depth: 0 to 255 for 8 bits,
// 0 to 65535 for 16 bits (stored as value - 32768), any signed 32-bit value for 32 bits.
bool samplesFitDepth(const SampleRange& range, int32_t bits);

// Whether the filter can save the picture at the depth: the file's sizes fit the filter's
// 32-bit records (its size rule, FilterLimits.h).
bool filterCanSave(const PictureShape& shape, int32_t bits);

// The size of the file that fltSave writes: the header block, the rows, and zeros up to the
// next block.
int64_t savedFileSize(const PictureShape& shape, int32_t bits);

// Writes the picture as a FITS file that the kernel opens by `kernelName`, its bottom row
// stored first (its top row with topDown). The samples must fit the depth (samplesFitDepth).
// Returns the filter's result code; when a row could not be read, the reason is left in
// rows.problem.
int32_t savePicture(const KernelName& kernelName, PictureRows& rows, int32_t bits,
                    bool topDown);
