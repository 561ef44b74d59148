// What the tests need of a kernel: the filter loaded as the kernel loads it, files on disk,
// and the three operations run with records the tests can inspect.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "KrnRecords.h"
#include "KrnResult.h"
#include "ReaderOracle.h"
#include "quorril/Loader.h"
#include "quorril/Probe.h"

namespace harness {

using oracle::keptSentinel;
using oracle::pagesReported;
using oracle::SENTINEL;
using oracle::SENTINEL_WORD;

// The filter under test, loaded once from the path the build gives.
const quorril::FilterLibrary& filter();

// Paths are UTF-8 strings on every platform.
// A path in this process's scratch folder.
std::string tempPath(const std::string& name);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The path in the platform's file-name encoding.
std::basic_string<PathChar> platformPath(const std::string& path);

// Everything the probe saw go wrong after a call: live blocks, open handles other than
// those listed as kept, anomalies. Empty when the call ended clean.
std::vector<std::string> leftovers(const std::vector<int32_t>& keptHandles = {});

struct InfoRun {
    int32_t result;
    FileInfoRecord record;  // filled with SENTINEL before the call
    LoadOptions options;    // SENTINEL, then pageNumber and the info values
    bool handleStillOpen;   // the kernel's handle was neither closed nor replaced
    std::vector<std::string> leftovers;
    std::vector<quorril::ProbeCall> calls;
};
// A fault plan for one run (quorril::probeFailCall); none while n is 0.
struct Fault {
    quorril::ProbeService service = quorril::ProbeAnyService;
    int32_t n = 0;
    int32_t times = 1;
    quorril::ProbeReadFault read = quorril::ProbeReadShort;
};
// fltInfo on a file the harness opened, with page as the requested page, under the fault.
InfoRun runInfo(const std::string& path, int32_t page, int32_t infoValue1 = 0x11223344,
                int32_t infoValue2 = -7, const Fault& fault = Fault());
// A refused fltInfo that ended clean: the code expected, the file-information record and
// pageNumber as they were passed (page), nothing left behind, the kernel's handle open.
// Each miss is a failure of the running test.
void expectRefusedCleanly(const InfoRun& run, int32_t code, int32_t page);

struct DeliveredRow {
    int32_t index;
    int32_t flags;
    std::string bytes;
};

struct LoadSetup {
    int32_t page = 1;
    int32_t bitmapBits = 8;
    int32_t bitmapHeight = -1;  // -1: the page's height as fltInfo reports it
    int32_t stopAtRow = -1;     // the row whose callback returns stopResult
    int32_t stopResult = 0;
    bool nullName = false;
    // No fault plan here: the collected rows are as long as a clean fltInfo says, which a
    // load under a fault need not deliver (the fault sweeps count rows their own way).
};

struct LoadRun {
    int32_t result;
    std::vector<DeliveredRow> rows;
    BitmapRecord bitmap;
    int32_t pageNumber;
    std::vector<std::string> leftovers;
    std::vector<quorril::ProbeCall> calls;  // with "row" notes for the callbacks
};
LoadRun runLoad(const std::string& path, const LoadSetup& setup = LoadSetup());

// A bitmap held by the test's kernel for saving: rows of the depth asked, 16-bit samples
// low byte first, as the kernel's conversion delivers them.
struct SaveSetup {
    int32_t width = 3;
    int32_t height = 2;
    int32_t bitsPerPixel = 8;
    int32_t rowOrder = FLT_ROW_ORDER_FILE;
    int32_t flags = 0x10;
    int32_t beginResult = 1;
    int32_t flagsFromBegin = -1;  // when not -1, SaveBegin stores this in the flags
    int32_t failRow = -1;         // the n-th SaveGetRow call (from 0) that returns getRowResult
    int32_t getRowResult = 0;
    std::vector<std::string> rows;  // bitmap rows as delivered; made from samples when empty
    quorril::ProbeService faultService = quorril::ProbeAnyService;
    int32_t failAt = 0;
};

struct SaveRun {
    int32_t result;
    int32_t requestFlags;  // the request's flags after the call
    int32_t flagsSeenByBegin;
    int32_t bitsSeenByBegin;
    std::vector<int32_t> rowsAsked;         // the row indices SaveGetRow was asked for
    std::vector<std::string> buffersAfter;  // the kernel buffer after each row was written
    int32_t saveEndCalls;
    std::vector<std::string> leftovers;
    std::vector<quorril::ProbeCall> calls;  // with "SaveBegin", "SaveGetRow", "SaveEnd" notes
};
SaveRun runSave(const std::string& path, const SaveSetup& setup = SaveSetup());

// Index of the first call-log entry named name, or -1.
int32_t firstCall(const std::vector<quorril::ProbeCall>& calls, const std::string& name);
int32_t countCalls(const std::vector<quorril::ProbeCall>& calls, const std::string& name);

}  // namespace harness
