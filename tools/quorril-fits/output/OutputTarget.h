// What OUT leads to, found before any work is done: the regular file that a run replaces
// (or makes), or the sentence that says why there is none. OutputTargetPosix.cpp on Linux,
// platform/win32/OutputTargetWin32.cpp on Windows, where no name is a link.
//
// Symbolic links are followed as the system's protected_symlinks rule lets a user follow
// them, whatever the machine's setting: a link in a sticky folder that every user may write
// (such as /tmp) is followed only when it belongs to this user or to the folder's owner, so
// that a link planted there by someone else never leads a run to replace a file of its
// choosing. Only a regular file is ever replaced: OUT that is, or leads to, a device, a FIFO
// or a socket is refused and left as it is.
#pragma once

#include <stdint.h>

#include <string>

struct OutputTarget {
    std::string path;      // the file written: OUT, or the file its links lead to
    bool exists = false;   // a regular file is there, which the run replaces
    uint32_t mode = 0;     // its mode and owner, when it exists (Linux's)
    uint32_t owner = 0;
    uint32_t group = 0;
};

// Throws HostError (EXIT_REFUSED) with OUT's name when no file can be written there: a name
// too long for the system, a folder that is missing, a link that leads nowhere or round in
// a loop, a link that the rule above does not follow, a device, FIFO or socket. A folder
// is a usage error (EXIT_USAGE). `instead` ends the sentence for a device, FIFO or socket
// (what to do to send the output there), or is empty.
OutputTarget findOutputTarget(const std::string& name, const std::string& instead = "");

// Why a new file of this name cannot be made, as a look at the name and its folder shows
// (a name too long for the system, a folder that is missing or is no folder); empty when
// none of these stands in the way, or a file of that name exists.
std::string newNameProblem(const std::string& name);
