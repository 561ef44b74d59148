/*
 * Makes the kernel's form of a name by widening it with wideName.
 */
#include "input/KernelName.h"

#include "platform/win32/WideNames.h"

KernelName kernelNameOf(const std::string& name) { return wideName(name); }
