// 8-bit previews of a picture of any depth, for looking at.
#pragma once

#include "commands/Arguments.h"
#include "pictures/Picture.h"

// The picture mapped linearly onto 0 to 255: from its smallest to its largest sample
// (MinMax), or from the 0.5th to the 99.5th percentile, clipped (Percentile).
Picture stretchPicture(const Picture& picture, Stretch stretch);
