// The stand-in kernel under threads: fltInfo, fltLoad and fltSave run side by side on
// several threads, each on handles of its own, must give exactly what one thread gives
// alone: every file-information record, every delivered row and every saved byte. The
// probe is never armed here (its call log and fault plan are for one thread). The test
// command runs this program under a race detector too (KERNEL_THREADS_ROUNDS=1).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "FitsBuilder.h"
#include "Harness.h"
#include "KrnServices.h"
#include "quorril/Requests.h"

namespace {

struct Start {
    const std::function<void(int32_t)>* work;
    int32_t index;
};

#if defined(_WIN32)
DWORD WINAPI startThread(void* p) {
    Start* s = (Start*)p;
    (*s->work)(s->index);
    return 0;
}
#endif

// Runs work(0) ... work(n - 1) on n threads at once and waits for all.
void onThreads(int32_t n, const std::function<void(int32_t)>& work) {
    std::vector<Start> starts;
    for (int32_t k = 0; k < n; ++k) starts.push_back(Start{&work, k});
#if defined(_WIN32)
    std::vector<HANDLE> threads;
    for (Start& s : starts) {
        threads.push_back(CreateThread(nullptr, 0, startThread, &s, 0, nullptr));
        ASSERT_NE(threads.back(), nullptr);
    }
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
#else
    std::vector<pthread_t> threads(starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
        ASSERT_EQ(pthread_create(
                      &threads[k], nullptr,
                      [](void* p) -> void* {
                          Start* s = (Start*)p;
                          (*s->work)(s->index);
                          return nullptr;
                      },
                      &starts[k]),
                  0);
    }
    for (pthread_t t : threads) pthread_join(t, nullptr);
#endif
}

// What one operation gave: its result and every byte it handed over, as one string.
struct Outcome {
    int32_t result;
    std::string bytes;
    bool operator==(const Outcome& o) const { return result == o.result && bytes == o.bytes; }
};

Outcome describe(const std::string& path, int32_t page) {
    int32_t handle = krnOpen(harness::platformPath(path).c_str(), KRN_ACCESS_READ, KRN_PERMIT_READ);
    quorril::InfoCall call;
    quorril::prepareInfo(&call, harness::SENTINEL, handle, page);
    Outcome out{harness::filter().info(&call.request), std::string()};
    out.bytes.assign((const char*)&call.record, sizeof call.record);
    out.bytes.append((const char*)&call.options, sizeof call.options);
    if (krnClose(handle) != 0) out.result = -1000;
    return out;
}

struct Rows {
    std::string bytes;
    int32_t rowBytes;
};

int32_t KRN_CALL keepRow(int32_t userData, BitmapRecord*, uint8_t* row, int32_t flags,
                         int32_t rowIndex, int32_t, int32_t) {
    Rows* rows = (Rows*)(intptr_t)userData;
    rows->bytes += std::to_string(rowIndex) + "/" + std::to_string(flags) + ":";
    rows->bytes.append((const char*)row, (size_t)rows->rowBytes);
    return 1;
}

Outcome load(const std::string& path, int32_t page, const FileInfoRecord& info) {
    Rows rows{std::string(), info.bitsPerPixel / 8 * info.width};
    std::basic_string<PathChar> name = harness::platformPath(path);
    quorril::LoadCall call;
    quorril::prepareLoad(&call, 0, name.c_str(), page, keepRow, (int32_t)(intptr_t)&rows, 0);
    call.bitmap.width = info.width;
    call.bitmap.height = info.height;
    call.bitmap.bitsPerPixel = info.bitsPerPixel;
    return Outcome{harness::filter().load(&call.request), rows.bytes};
}

// A save's bitmap: rows made from its seed, fetched through the save callbacks, whose
// values carry the bitmap (no state is shared between threads).
struct Bitmap {
    int32_t width, height, bits;
    uint32_t seed;
    std::vector<uint8_t> buffer;
};

int32_t KRN_CALL beginSave(BitmapRecord*, int32_t*, int32_t, int32_t*, uint8_t** rowBuffer, int32_t,
                           int32_t value1, int32_t, int32_t*) {
    Bitmap* b = (Bitmap*)(intptr_t)value1;
    b->buffer.assign((size_t)(b->width * b->bits / 8 + 1), 0);
    *rowBuffer = b->buffer.data();
    return 1;
}

int32_t KRN_CALL getRow(BitmapRecord*, int32_t, uint8_t* rowBuffer, int32_t rowIndex, int32_t,
                        int32_t, int32_t value1, int32_t, int32_t) {
    Bitmap* b = (Bitmap*)(intptr_t)value1;
    for (int32_t k = 0; k < b->width * b->bits / 8; ++k) {
        rowBuffer[k] = (uint8_t)(b->seed + (uint32_t)rowIndex * 131u + (uint32_t)k * 7u);
    }
    return 1;
}

int32_t KRN_CALL endSave(BitmapRecord*, int32_t*, int32_t*, uint8_t**, int32_t*) { return 1; }

Outcome save(const std::string& path, Bitmap bitmap) {
    std::basic_string<PathChar> name = harness::platformPath(path);
    quorril::SaveCall call;
    quorril::prepareSave(
        &call, 0, name.c_str(), bitmap.bits, 0,
        quorril::SaveCallbacks{beginSave, getRow, endSave, (int32_t)(intptr_t)&bitmap, 0});
    call.bitmap.width = bitmap.width;
    call.bitmap.height = bitmap.height;
    call.bitmap.rowOrder = FLT_ROW_ORDER_FILE;
    int32_t result = harness::filter().save(&call.request);
    return Outcome{result, harness::readFile(path)};
}

struct Job {
    std::string what;
    std::function<Outcome(int32_t thread)> run;
};

int32_t rounds() {
    const char* given = getenv("KERNEL_THREADS_ROUNDS");
    return given ? atoi(given) : 12;
}

TEST(KernelThreads, MixedCallsGiveWhatOneThreadGives) {
    // A file of many pages, larger than one of the kernel's views (16 MiB), so that walks
    // and loads cross views; and the host's sample, with a table between its images.
    fixture::Fits many;
    fixture::primaryImage(many, 16, 64, 48, true).data(fixture::samples(16, 64, 48)).fill();
    for (uint32_t k = 0; k < 40; ++k) fixture::imageExtension(many, k % 2 ? 8 : 32, 20 + k, 9, k);
    fixture::imageExtension(many, 16, 4096, 2100, 99);
    std::string manyPath = harness::tempPath("threads-many.fits");
    harness::writeFile(manyPath, many.bytes);
    std::string sample = std::string(FLTFITS_SOURCE_DIR) + "/tests/data/sample.fits";

    std::vector<Job> jobs;
    for (const std::string& path : {manyPath, sample}) {
        Outcome first = describe(path, 1);
        ASSERT_EQ(first.result, FLT_SUCCESS);
        FileInfoRecord record;
        memcpy(&record, first.bytes.data(), sizeof record);
        for (int32_t page = 1; page <= record.pageCount; page += page < 3 ? 1 : 7) {
            jobs.push_back({"info of page " + std::to_string(page) + " of " + path,
                            [path, page](int32_t) { return describe(path, page); }});
            Outcome info = describe(path, page);
            memcpy(&record, info.bytes.data(), sizeof record);
            jobs.push_back({"load of page " + std::to_string(page) + " of " + path,
                            [path, page, record](int32_t) { return load(path, page, record); }});
        }
    }
    for (int32_t bits : {8, 16, 32}) {
        jobs.push_back({"save of " + std::to_string(bits) + " bits", [bits](int32_t thread) {
                            std::string path =
                                harness::tempPath("threads-save-" + std::to_string(bits) + "-" +
                                                  std::to_string(thread) + ".fits");
                            return save(path, Bitmap{700, 31, bits, (uint32_t)bits, {}});
                        }});
    }

    std::vector<Outcome> expected;
    for (const Job& job : jobs) expected.push_back(job.run(-1));
    for (size_t k = 0; k < jobs.size(); ++k) {
        SCOPED_TRACE(jobs[k].what);
        EXPECT_EQ(expected[k].result, FLT_SUCCESS);
    }

    const int32_t THREADS = 8;
    std::vector<std::vector<std::string>> differences(THREADS);
    onThreads(THREADS, [&](int32_t thread) {
        for (int32_t round = 0; round < rounds(); ++round) {
            // Each thread takes the jobs in its own order, so that different calls meet.
            for (size_t k = 0; k < jobs.size(); ++k) {
                size_t job = (k * 7 + (size_t)thread * 5 + (size_t)round) % jobs.size();
                if (!(jobs[job].run(thread) == expected[job])) {
                    differences[thread].push_back(jobs[job].what);
                }
            }
        }
    });
    for (int32_t t = 0; t < THREADS; ++t) {
        EXPECT_TRUE(differences[t].empty()) << "thread " << t << ": " << differences[t].size()
                                            << " differ, first " << differences[t][0];
    }
    EXPECT_TRUE(harness::leftovers().empty());
}

}  // namespace
