// The name by which the kernel opens a file: the bytes of the path on Linux, UTF-16 on
// Windows (the kernel's PathChar). The host keeps every name in UTF-8 and turns it into
// the kernel's form only here (KernelNamePosix.cpp, platform/win32/KernelNameWin32.cpp).
#pragma once

#include <string>

#include "KrnPlatform.h"

typedef std::basic_string<PathChar> KernelName;

KernelName kernelNameOf(const std::string& name);
