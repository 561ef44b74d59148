// The benchmark program: one contender (the filter or a yardstick) on one input, timed over
// a number of repetitions. The driver (run.py) runs the contenders in turn and compares
// medians. Each run prints "check ..." with what it found, then "time SECONDS" per rep.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "BenchHost.h"
#include "FitsBuilder.h"
#include "KrnResult.h"
#include "Yardsticks.h"

namespace {

const int32_t SAVE_SIDE = 8192;

double seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs work reps times and prints each duration; prepare runs untimed before each.
void timeReps(
    int32_t reps, const std::function<bool()>& work, const std::function<void()>& prepare = [] {}) {
    for (int32_t k = 0; k < reps; ++k) {
        prepare();
        double start = seconds();
        bool ok = work();
        double elapsed = seconds() - start;
        if (!ok) {
            fprintf(stderr, "repetition %d failed\n", k);
            exit(1);
        }
        printf("time %.9f\n", elapsed);
    }
}

FileInfoRecord describe(const char* path, int32_t page) {
    FileInfoRecord record;
    int32_t result = benchInfo(path, page, &record);
    if (result != FLT_SUCCESS) {
        fprintf(stderr, "fltInfo of %s gave %d\n", path, result);
        exit(1);
    }
    return record;
}

int runLoad(const char* path, int32_t page, int32_t reps) {
    FileInfoRecord described = describe(path, page);
    LoadOutcome checked;
    benchLoad(path, page, described, true, &checked);
    printf("check result=%d rows=%d sum=%lld allocations=%d live=%zu", checked.result, checked.rows,
           (long long)checked.sum, checked.allocations, checked.liveAtFirstRow.size());
    for (const quorril::ProbeBlock& b : checked.liveAtFirstRow) printf(" block=%d", b.size);
    printf("\n");
    timeReps(reps, [&] {
        LoadOutcome out;
        benchLoad(path, page, described, false, &out);
        return out.result == FLT_SUCCESS && out.rows == described.height;
    });
    return 0;
}

int runRead(const char* path, int32_t reps) {
    RowsRead checked;
    if (!minimalRead(path, true, &checked)) return 1;
    printf("check rows=%d sum=%lld\n", checked.height, (long long)checked.sum);
    timeReps(reps, [&] {
        RowsRead out;
        return minimalRead(path, false, &out);
    });
    return 0;
}

int runInfo(const char* path, int32_t reps) {
    FileInfoRecord record = describe(path, 1);
    printf("check pages=%d\n", record.pageCount);
    timeReps(reps, [&] {
        FileInfoRecord r;
        return benchInfo(path, 1, &r) == FLT_SUCCESS && r.pageCount == record.pageCount;
    });
    return 0;
}

int runWalk(const char* path, int32_t reps) {
    int32_t pages = minimalWalk(path);
    printf("check pages=%d\n", pages);
    timeReps(reps, [&] { return minimalWalk(path) == pages; });
    return 0;
}

int runSave(bool filter, int32_t bits, const char* out, int32_t reps) {
    RowSource source = makeRowSource(SAVE_SIDE, SAVE_SIDE, bits);
    auto save = [&] {
        return filter ? benchSave(out, source) == FLT_SUCCESS : minimalWrite(out, source);
    };
    // Each repetition writes a new file: the truncation of the last one is not timed.
    auto removeOld = [&] { unlink(out); };
    removeOld();
    printf("check saved=%d\n", save() ? 1 : 0);
    timeReps(reps, save, removeOld);
    return 0;
}

// One call of an operation, for counting its instructions.
int runOnce(const std::string& what, const char* path) {
    if (what == "once-info") {
        FileInfoRecord record;
        int32_t result = benchInfo(path, 1, &record);
        printf("result=%d pages=%d\n", result, record.pageCount);
        return result == FLT_SUCCESS ? 0 : 1;
    }
    FileInfoRecord described = describe(path, 1);
    LoadOutcome out;
    benchLoad(path, 1, described, false, &out);
    printf("result=%d rows=%d\n", out.result, out.rows);
    return out.result == FLT_SUCCESS && out.rows == described.height ? 0 : 1;
}

// The small inputs of the instruction counts: a 2048 x 2048 16-bit image; a 16 x 16
// primary image followed by 200 IMAGE extensions; and one followed by an 8 MiB BINTABLE
// (2,913 blocks, each walked with one card read) and an IMAGE extension.
int writeSmallInputs(const std::string& folder) {
    fixture::Fits image;
    fixture::primaryImage(image, 16, 2048, 2048, false)
        .data(fixture::samples(16, 2048, 2048))
        .fill();
    fixture::Fits many;
    fixture::primaryImage(many, 16, 16, 16, true).data(fixture::samples(16, 16, 16)).fill();
    for (uint32_t k = 0; k < 200; ++k) fixture::imageExtension(many, 16, 16, 16, k);
    fixture::Fits table;
    fixture::primaryImage(table, 16, 16, 16, true).data(fixture::samples(16, 16, 16)).fill();
    fixture::tableExtension(table, 1024, 8 * 1024);
    fixture::imageExtension(table, 16, 16, 16);
    const std::pair<std::string, const std::string*> files[] = {{"image2048.fits", &image.bytes},
                                                                {"extensions200.fits", &many.bytes},
                                                                {"table8m.fits", &table.bytes}};
    for (const auto& file : files) {
        FILE* f = fopen((folder + "/" + file.first).c_str(), "wb");
        if (!f || fwrite(file.second->data(), 1, file.second->size(), f) != file.second->size()) {
            return 1;
        }
        fclose(f);
    }
    return 0;
}

int usage() {
    fprintf(stderr,
            "usage: fltfits_bench load FILE PAGE REPS | read FILE REPS | info FILE REPS |\n"
            "       walk FILE REPS | save BITS OUT REPS | write BITS OUT REPS |\n"
            "       once-load FILE | once-info FILE | small-inputs FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string what = argv[1];
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (what == "load" && argc == 5) return runLoad(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (what == "read" && argc == 4) return runRead(argv[2], atoi(argv[3]));
    if (what == "info" && argc == 4) return runInfo(argv[2], atoi(argv[3]));
    if (what == "walk" && argc == 4) return runWalk(argv[2], atoi(argv[3]));
    if ((what == "save" || what == "write") && argc == 5) {
        return runSave(what == "save", atoi(argv[2]), argv[3], atoi(argv[4]));
    }
    if ((what == "once-load" || what == "once-info") && argc == 3) return runOnce(what, argv[2]);
    if (what == "small-inputs" && argc == 3) return writeSmallInputs(argv[2]);
    return usage();
}
