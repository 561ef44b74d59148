// The stand-in kernel's file services at their edges: positions at the limits of a 32-bit
// result (and files beyond 4 GiB, whose positions must not wrap), handles that are no
// handles, a table of handles that fills up, writes that the system cannot store (krnClose
// must say so, even for bytes that were gathered), and names of things that are no regular
// files (refused at once, never waited on).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#endif

#include "Harness.h"
#include "KrnServices.h"

namespace {

namespace fs = std::filesystem;

const int64_t GIB = 1ll << 30;

int32_t openPath(const std::string& path, int32_t access) {
    return krnOpen(harness::platformPath(path).c_str(), access, KRN_PERMIT_READ | KRN_PERMIT_WRITE);
}

// A file of size bytes, all zero; sparse where the file system allows it.
std::string sizedFile(const std::string& name, int64_t size) {
    std::string path = harness::tempPath(name);
    harness::writeFile(path, "");
    fs::resize_file(fs::u8path(path), (uintmax_t)size);
    return path;
}

TEST(FileEdges, SeeksStopWhereA32BitPositionEnds) {
    std::string small = harness::tempPath("hundred.bin");
    harness::writeFile(small, std::string(100, 'x'));
    std::string past4 = sizedFile("past-4-gib.bin", 4 * GIB + 5);
    std::string past2 = sizedFile("past-2-gib.bin", 2 * GIB + 10);
    struct Case {
        const char* what;
        const std::string* path;
        int32_t offset, origin;
        int32_t expected;  // the result; on -1 the position stays at 1000
    } cases[] = {
        {"before the start", &small, -1, KRN_SEEK_START, -1},
        {"the most negative offset", &small, INT32_MIN, KRN_SEEK_START, -1},
        {"the start", &small, 0, KRN_SEEK_START, 0},
        {"past the end of the file", &small, 5000, KRN_SEEK_START, 5000},
        {"the largest position", &small, INT32_MAX, KRN_SEEK_START, INT32_MAX},
        {"back before the start", &small, -1001, KRN_SEEK_CURRENT, -1},
        {"back to the start", &small, -1000, KRN_SEEK_CURRENT, 0},
        {"forward to the largest position", &small, INT32_MAX - 1000, KRN_SEEK_CURRENT, INT32_MAX},
        {"forward to 2^31", &small, INT32_MAX - 999, KRN_SEEK_CURRENT, -1},
        {"the end of a small file", &small, 0, KRN_SEEK_END, 100},
        {"past the end of a small file", &small, 10, KRN_SEEK_END, 110},
        {"before the start, from the end", &small, -101, KRN_SEEK_END, -1},
        {"the end of a file of 4 GiB + 5 (not 5)", &past4, 0, KRN_SEEK_END, -1},
        {"4 GiB + 5 - 2^31, from the end", &past4, INT32_MIN, KRN_SEEK_END, -1},
        {"2^31 - 1, from the end of 2 GiB + 10", &past2, -11, KRN_SEEK_END, INT32_MAX},
        {"2^31, from the end of 2 GiB + 10", &past2, -10, KRN_SEEK_END, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t handle = openPath(*c.path, KRN_ACCESS_READ);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(krnSeek(handle, 1000, KRN_SEEK_START), 1000);
        EXPECT_EQ(krnSeek(handle, c.offset, c.origin), c.expected);
        EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), c.expected == -1 ? 1000 : c.expected);
        EXPECT_EQ(krnClose(handle), 0);
    }
}

// Bytes written and read across 2^31 - 1 land there, not at the start of the file; the
// position beyond it is one that no 32-bit result carries.
TEST(FileEdges, BytesAcrossTheLargestPosition) {
    std::string path = sizedFile("across-2-gib.bin", 2 * GIB + 10);
    int32_t handle = openPath(path, KRN_ACCESS_READ_WRITE);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(krnSeek(handle, INT32_MAX - 3, KRN_SEEK_START), INT32_MAX - 3);
    EXPECT_EQ(krnWrite(handle, "ABCDEFGH", 8), 8);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), -1);
    // From 2^31 + 4, a move to 2^32 + 3 fails (in 32 bits it would wrap to 3) and leaves the
    // position where it was, so that a move back below 2^31 is reported.
    EXPECT_EQ(krnSeek(handle, INT32_MAX, KRN_SEEK_CURRENT), -1);
    EXPECT_EQ(krnSeek(handle, -8, KRN_SEEK_CURRENT), INT32_MAX - 3);
    EXPECT_EQ(krnClose(handle), 0);

    handle = openPath(path, KRN_ACCESS_READ);
    char bytes[8] = {0};
    ASSERT_EQ(krnSeek(handle, INT32_MAX - 3, KRN_SEEK_START), INT32_MAX - 3);
    EXPECT_EQ(krnRead(handle, bytes, 8), 8);
    EXPECT_EQ(std::string(bytes, 8), "ABCDEFGH");
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), -1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_START), 0);
    EXPECT_EQ(krnRead(handle, bytes, 8), 8);
    EXPECT_EQ(std::string(bytes, 8), std::string(8, '\0'));
    EXPECT_EQ(krnClose(handle), 0);

    std::ifstream in(fs::u8path(path), std::ios::binary);
    in.seekg((std::streamoff)INT32_MAX - 3);
    char stored[8] = {0};
    in.read(stored, 8);
    EXPECT_EQ(std::string(stored, 8), "ABCDEFGH");
}

TEST(FileEdges, HandlesThatAreNoHandles) {
    std::string path = harness::tempPath("handle.bin");
    harness::writeFile(path, "abc");
    int32_t closed = openPath(path, KRN_ACCESS_READ);
    ASSERT_NE(closed, -1);
    EXPECT_EQ(krnClose(closed), 0);
    struct Case {
        const char* what;
        int32_t handle;
    } cases[] = {
        {"-1, the failed open's result", -1},
        {"0", 0},
        {"2, below the first handle", 2},
        {"a closed handle", closed},
        {"the last slot, not opened", 3 + 4095},
        {"one past the table", 3 + 4096},
        {"INT32_MAX", INT32_MAX},
        {"INT32_MIN", INT32_MIN},
    };
    char buffer[4];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorril::probeArm();
        EXPECT_EQ(krnRead(c.handle, buffer, 4), -1);
        EXPECT_EQ(krnWrite(c.handle, "x", 1), -1);
        EXPECT_EQ(krnSeek(c.handle, 0, KRN_SEEK_START), -1);
        EXPECT_EQ(krnSeek(c.handle, 0, KRN_SEEK_CURRENT), -1);
        EXPECT_EQ(krnClose(c.handle), -1);
        quorril::probeDisarm();
        EXPECT_EQ(quorril::probeAnomalies().size(), 5u);
    }
    EXPECT_EQ(harness::readFile(path), "abc");
}

#if defined(__linux__)
// The table holds 4096 handles: an open fails while all are taken and succeeds again once
// one is closed, and every open that fails gives its slot back. (Linux only: the Windows C
// runtime runs out of descriptors, at 2048, before the table is full.)
TEST(FileEdges, TheTableOfHandlesFillsAndEmpties) {
    const int32_t SLOTS = 4096;
    // A descriptor a handle, and the program's own besides.
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = SLOTS + 100;
    if (files.rlim_cur < needed) {
        if (files.rlim_max < needed) {
            GTEST_SKIP() << "the system allows " << files.rlim_max << " open files, not " << needed;
        }
        rlimit raised = files;
        raised.rlim_cur = needed;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    // Closed however the test ends, so that the tests after it find the table empty.
    struct Handles {
        std::vector<int32_t> open;
        rlimit files;
        ~Handles() {
            for (int32_t handle : open) krnClose(handle);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    } handles{{}, files};
    std::string path = harness::tempPath("table.bin");
    harness::writeFile(path, "abc");
    std::string missing = harness::tempPath("no-such-file.bin");
    for (int32_t k = 0; k < SLOTS + 10; ++k) ASSERT_EQ(openPath(missing, KRN_ACCESS_READ), -1);
    for (int32_t k = 0; k < SLOTS; ++k) {
        int32_t handle = openPath(path, KRN_ACCESS_READ);
        ASSERT_NE(handle, -1) << "open " << k;
        handles.open.push_back(handle);
    }
    EXPECT_EQ(openPath(path, KRN_ACCESS_READ), -1);
    EXPECT_EQ(krnClose(handles.open.back()), 0);
    handles.open.pop_back();
    int32_t again = openPath(path, KRN_ACCESS_READ);
    ASSERT_NE(again, -1);
    handles.open.push_back(again);
    char byte = 0;
    EXPECT_EQ(krnRead(again, &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    for (int32_t handle : handles.open) EXPECT_EQ(krnClose(handle), 0);
    handles.open.clear();
    EXPECT_TRUE(quorril::probeOpenHandles().empty());
}
#endif

TEST(FileEdges, CountsOfNothing) {
    std::string path = harness::tempPath("counts.bin");
    harness::writeFile(path, "abc");
    int32_t handle = openPath(path, KRN_ACCESS_READ_WRITE);
    char buffer[4];
    EXPECT_EQ(krnRead(handle, buffer, 0), 0);
    EXPECT_EQ(krnRead(handle, buffer, -5), 0);
    EXPECT_EQ(krnWrite(handle, "x", 0), 0);
    EXPECT_EQ(krnWrite(handle, "x", -5), 0);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), 0);
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(harness::readFile(path), "abc");
}

#if defined(__linux__)
// A file-size limit on this process (as a full disk does, the system refuses what lies
// beyond it), with SIGXFSZ ignored so that the refusal is an error code.
struct FileSizeLimit {
    rlimit before;
    explicit FileSizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // As when a full disk has room again.
    void lift() { setrlimit(RLIMIT_FSIZE, &before); }
    ~FileSizeLimit() { lift(); }
};

TEST(FileEdges, WritesThatCannotBeStoredAreNeverReportedStored) {
    const std::string small(50, 's');  // gathered
    const std::string card(100, 'c');  // written at once
    const std::string large(8000, 'L');
    struct Case {
        const char* what;
        int32_t limit;
        // What the handle is given: "s" a 50-byte write, "k" an 80-byte one (a card), "c" a
        // 100-byte one, "L" an 8000-byte one, "r" a read of 10 bytes at 0, "e" a seek to the
        // end, "E" a seek to 10 bytes past it, "u" the limit lifted; with the result each gives.
        std::vector<std::pair<char, int32_t>> steps;
        int32_t closeResult;
        size_t stored;  // bytes the file holds afterwards
    } cases[] = {
        {"within the limit", 100000, {{'s', 50}, {'L', 8000}, {'c', 100}, {'s', 50}}, 0, 8200},
        {"gathered bytes beyond it, known at close",
         120,
         {{'s', 50}, {'s', 50}, {'s', 50}},
         -1,
         120},
        {"a write across it, known at once", 120, {{'s', 50}, {'c', 70}}, -1, 120},
        {"a card across it, known at once", 40, {{'k', 40}}, -1, 40},
        {"a large write across it", 5000, {{'L', 5000}}, -1, 5000},
        {"a write beyond it", 5000, {{'L', 5000}, {'c', -1}}, -1, 5000},
        {"gathered bytes stored by a later write", 80, {{'s', 50}, {'s', 50}, {'c', -1}}, -1, 80},
        {"gathered bytes stored by a read", 80, {{'s', 50}, {'s', 50}, {'r', -1}}, -1, 80},
        {"gathered bytes stored by a seek to the end",
         80,
         {{'s', 50}, {'s', 50}, {'e', -1}},
         -1,
         80},
        {"gathered bytes stored by a seek past the end",
         80,
         {{'s', 50}, {'s', 50}, {'E', -1}},
         -1,
         80},
        // Bytes 80 to 99 are lost; the next write still lands at 100.
        {"a write once there is room again", 80,
         {{'s', 50}, {'s', 50}, {'c', -1}, {'u', 0}, {'c', 100}}, -1, 200},
        {"a write once there is room again, after a failed size query", 80,
         {{'s', 50}, {'s', 50}, {'e', -1}, {'u', 0}, {'c', 100}}, -1, 200},
        // The slot that the handles above failed in: a failure is the handle's, not the slot's.
        {"within the limit, in the slot of a handle that failed", 100000,
         {{'s', 50}, {'c', 100}}, 0, 150},
    };
    int32_t slotHandle = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = harness::tempPath("limited.bin");
        int32_t handle =
            openPath(path, KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE);
        ASSERT_NE(handle, -1);
        // Every case takes the slot that the one before it gave back.
        if (slotHandle == -1) slotHandle = handle;
        EXPECT_EQ(handle, slotHandle);
        {
            FileSizeLimit limit((rlim_t)c.limit);
            for (const auto& step : c.steps) {
                char buffer[10];
                int32_t got = step.first == 's'   ? krnWrite(handle, small.data(), 50)
                              : step.first == 'k' ? krnWrite(handle, card.data(), 80)
                              : step.first == 'c' ? krnWrite(handle, card.data(), 100)
                              : step.first == 'L' ? krnWrite(handle, large.data(), 8000)
                              : step.first == 'r' ? (krnSeek(handle, 0, KRN_SEEK_START),
                                                     krnRead(handle, buffer, 10))
                              : step.first == 'e' ? krnSeek(handle, 0, KRN_SEEK_END)
                              : step.first == 'E' ? krnSeek(handle, 10, KRN_SEEK_END)
                                                  : (limit.lift(), 0);
                EXPECT_EQ(got, step.second) << "step " << step.first;
            }
            EXPECT_EQ(krnClose(handle), c.closeResult);
        }
        EXPECT_EQ(harness::readFile(path).size(), c.stored);
    }
}

// Runs open() of the kernel on another thread and waits for it at most a few seconds; a
// FIFO whose open blocked is then released by a writer, so that the test ends either way.
struct OpenOnThread {
    std::string path;
    int32_t access;
    int32_t handle;
    volatile bool done;
};

bool openWithin(OpenOnThread* o, int32_t seconds) {
    pthread_t thread;
    o->done = false;
    pthread_create(
        &thread, nullptr,
        [](void* p) -> void* {
            OpenOnThread* o = (OpenOnThread*)p;
            o->handle = openPath(o->path, o->access);
            o->done = true;
            return nullptr;
        },
        o);
    for (int32_t k = 0; k < seconds * 100 && !o->done; ++k) {
        timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    bool inTime = o->done;
    if (!inTime) close(open(o->path.c_str(), O_RDWR));  // a writer: the blocked open returns
    pthread_join(thread, nullptr);
    if (o->handle != -1) krnClose(o->handle);
    return inTime;
}

// The process's open descriptors.
int32_t openDescriptors() {
    fs::directory_iterator entries("/proc/self/fd");
    return (int32_t)std::distance(fs::begin(entries), fs::end(entries));
}

TEST(FileEdges, WhatIsNoRegularFileIsRefusedAtOnce) {
    std::string fifo = harness::tempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string socketPath = harness::tempPath("socket");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, (sockaddr*)&address, sizeof address), 0);
    std::string folder = harness::tempPath("folder");
    fs::create_directory(fs::u8path(folder));
    const int32_t SAVE = KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE;
    const int32_t descriptors = openDescriptors();
    struct Case {
        const char* what;
        std::string path;
        int32_t access;
    } cases[] = {
        {"a FIFO, to read", fifo, KRN_ACCESS_READ},
        {"a FIFO, to read and write", fifo, KRN_ACCESS_READ_WRITE},
        {"a FIFO, to save over", fifo, SAVE},
        {"a socket", socketPath, KRN_ACCESS_READ},
        {"a device", "/dev/zero", KRN_ACCESS_READ},
        {"a device, to save over", "/dev/null", SAVE},
        {"a folder", folder, KRN_ACCESS_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenOnThread o{c.path, c.access, 0, false};
        EXPECT_TRUE(openWithin(&o, 5));
        EXPECT_EQ(o.handle, -1);
    }
    EXPECT_EQ(openDescriptors(), descriptors);  // each refused open closed what it opened
    close(listener);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
    EXPECT_TRUE(quorril::probeOpenHandles().empty());
}
#endif

#if defined(_WIN32)
TEST(FileEdges, WhatIsNoFileOnADiskIsRefused) {
    std::string folder = harness::tempPath("folder");
    fs::create_directory(fs::u8path(folder));
    for (const std::string& path : {std::string("NUL"), std::string("CON"), folder}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(openPath(path, KRN_ACCESS_READ), -1);
    }
}
#endif

}  // namespace
