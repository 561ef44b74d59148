// The benchmark's kernel side: the filter loaded as the kernel loads it, and one call of each
// operation with the same row consumers and row source as the yardsticks.
#pragma once

#include <stdint.h>

#include <vector>

#include "KrnRecords.h"
#include "RowSource.h"
#include "quorril/Probe.h"

struct LoadOutcome {
    int32_t result;
    int32_t rows;
    uint32_t touched;  // what the timed consumer saw
    int64_t sum;       // the checking consumer's sum, when asked for
    // When checking: the kernel blocks live while the first row was delivered, and the
    // allocations the load asked for.
    std::vector<quorril::ProbeBlock> liveAtFirstRow;
    int32_t allocations;
};

// The page's description through krnOpen, fltInfo and krnClose; the result of fltInfo, or -10
// when the file cannot be opened.
int32_t benchInfo(const char* path, int32_t page, FileInfoRecord* record);

// fltLoad of one page into a bitmap of the page's size. check sums the samples and watches
// the kernel's ledger (with the probe armed); otherwise the rows are only touched.
void benchLoad(const char* path, int32_t page, const FileInfoRecord& described, bool check,
               LoadOutcome* out);

// fltSave of the source's rows to path.
int32_t benchSave(const char* path, const RowSource& source);
