// Platform facts shared by the kernel and the filter: word size, calling convention,
// the character type of file names, and how a service is imported.
#pragma once

#include <stdint.h>

static_assert(sizeof(void*) == 4, "the filter and the kernel are 32-bit only");

// Every operation, service and callback uses cdecl; a port changes this one line.
#if defined(_WIN32)
#define KRN_CALL __cdecl
#else
#define KRN_CALL __attribute__((cdecl))
#endif

// File names are paths in the platform's own encoding; the filter only passes them on.
#if defined(_WIN32)
typedef wchar_t PathChar;
#else
typedef char PathChar;
#endif

// Symbols that the kernel library exports (services) and the filter exports (operations).
#if defined(_WIN32)
#define KRN_EXPORT __declspec(dllexport)
#define KRN_IMPORT __declspec(dllimport)
#else
#define KRN_EXPORT __attribute__((visibility("default")))
#define KRN_IMPORT
#endif
