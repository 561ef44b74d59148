// CFITSIO only ever sees a file in a process of its own. A hostile file can make it divide
// by zero, loop or allocate without end; so the host forks, and the child, with a time
// limit, an address-space limit, no core file and no standard input, lists the units
// (readUnits) and hands the listing back over a pipe as plain text (describing/UnitsWire.h).
// A crash, a signal, a limit or the time running out there costs the listing only: the
// list then says in `lost` what happened, and the caller goes on without it.
#pragma once

#include <stdint.h>

#include <string>

#include "describing/Units.h"

UnitList listUnits(const std::string& path, bool ranges, int64_t maxRangeValues = 0);

// The limits of CFITSIO's process for a file of this many bytes: seconds of wall-clock and
// processor time, and bytes of address space beyond what the host holds when it forks.
int cfitsioSeconds(int64_t fileSize);
extern const int64_t CFITSIO_MEMORY;
