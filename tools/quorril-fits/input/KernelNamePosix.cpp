/*
 * Copies the path's bytes unchanged, which compiles only where PathChar is char.
 */
#include "input/KernelName.h"

KernelName kernelNameOf(const std::string& name) { return name; }
