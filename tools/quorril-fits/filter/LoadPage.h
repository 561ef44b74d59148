// fltLoad as the kernel calls it: the page's rows, in file order, converted into a picture
// of the page's depth.
#pragma once

#include <string>

#include "filter/PageInfo.h"
#include "pictures/Picture.h"

// The rows of the page that describePage gave. The first stored row goes to the bottom of
// the picture, or to the top with topDown. 16-bit samples become unsigned (stored value +
// 32768); 8-bit and 32-bit samples keep their stored values. Throws HostError on failure.
Picture loadPage(const std::string& path, const PageInfo& page, bool topDown);
