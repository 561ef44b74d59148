// The stand-in kernel's file services under the call patterns that hosts and the filter use:
// reads served from views of the file wherever views begin and end, small writes gathered
// and seen by later reads, files that change size under an open handle, and the fault plan's
// short counts. Expected bytes are those the test wrote. (Positions at the edges, handles out
// of range, writes that cannot be stored and files that are no regular files:
// file_edges_tests.cpp.)
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <sstream>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Harness.h"
#include "KrnServices.h"
#include "quorril/Views.h"

namespace {

const int32_t MIB = 1 << 20;

// Bytes that differ from position to position, so that a read from the wrong place shows.
std::string patternBytes(int32_t size) {
    std::string s((size_t)size, '\0');
    uint32_t v = 7;
    for (char& c : s) {
        v = v * 1103515245u + 12345u;
        c = (char)(v >> 24);
    }
    return s;
}

int32_t openPath(const std::string& path, int32_t access) {
    return krnOpen(harness::platformPath(path).c_str(), access, KRN_PERMIT_READ | KRN_PERMIT_WRITE);
}

std::string readAt(int32_t handle, int32_t position, int32_t count, int32_t* got) {
    EXPECT_EQ(krnSeek(handle, position, KRN_SEEK_START), position);
    std::string out((size_t)count, '\0');
    *got = krnRead(handle, &out[0], count);
    out.resize(*got > 0 ? (size_t)*got : 0);
    return out;
}

// A file longer than one view (16 MiB), so that reads cross the places where views begin
// and end; removed afterwards, for its size.
struct BigFile {
    std::string path = harness::tempPath("big-file.bin");
    std::string bytes = patternBytes(17 * MIB + 1234);
    BigFile() { harness::writeFile(path, bytes); }
    ~BigFile() { remove(path.c_str()); }
};

TEST(FileServices, ReadsAnywhereGiveTheFileBytes) {
    BigFile file;
    int32_t size = (int32_t)file.bytes.size();
    struct Case {
        const char* what;
        int32_t position, count, expected;
    } cases[] = {
        {"the first card", 0, 80, 80},
        {"a card across a 2 MiB boundary", 2 * MIB - 40, 80, 80},
        // Larger than 1 MiB and not inside the current view: read from the file.
        {"a row read directly, across the view's end", 15 * MIB, 2 * MIB, 2 * MIB},
        {"the same row again", 15 * MIB, 2 * MIB, 2 * MIB},
        {"a card across the end of the first view", 16 * MIB - 40, 80, 80},
        {"back near the start", 100, 4000, 4000},
        {"a card cut by the end of the file", size - 50, 80, 50},
        {"at the end", size, 80, 0},
        {"beyond the end", size + 10, 80, 0},
    };
    int32_t handle = openPath(file.path, KRN_ACCESS_READ);
    ASSERT_NE(handle, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t got = 0;
        std::string bytes = readAt(handle, c.position, c.count, &got);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(bytes == file.bytes.substr((size_t)std::min(c.position, size), (size_t)got));
        // The position moved by what was read: the next read continues there.
        EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), c.position + got);
    }
    // Every short length, the lengths of header cards and those around them, at a place
    // that no length divides.
    for (int32_t count = 1; count <= 160; ++count) {
        SCOPED_TRACE(count);
        int32_t got = 0;
        std::string bytes = readAt(handle, 3 * MIB + 7, count, &got);
        EXPECT_EQ(got, count);
        EXPECT_TRUE(bytes == file.bytes.substr(3 * MIB + 7, (size_t)count));
    }
    // Consecutive reads with no seek between them, over the end of a view.
    ASSERT_EQ(krnSeek(handle, 16 * MIB - 200, KRN_SEEK_START), 16 * MIB - 200);
    std::string joined;
    for (int32_t k = 0; k < 5; ++k) {
        char card[80];
        ASSERT_EQ(krnRead(handle, card, 80), 80);
        joined.append(card, 80);
    }
    EXPECT_TRUE(joined == file.bytes.substr(16 * MIB - 200, 400));
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_END), size);
    EXPECT_EQ(krnClose(handle), 0);
}

TEST(FileServices, GatheredWritesAreSeenAndStoredInPlace) {
    std::string path = harness::tempPath("gathered.bin");
    int32_t handle =
        openPath(path, KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE);
    ASSERT_NE(handle, -1);
    std::string big = patternBytes(5000);  // longer than what is gathered
    EXPECT_EQ(krnWrite(handle, "head", 4), 4);
    EXPECT_EQ(krnWrite(handle, big.data(), 5000), 5000);
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(krnWrite(handle, " ", 1), 1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_END), 5014);  // gathered bytes count in the size
    // Read back through the same handle before anything is closed.
    int32_t got = 0;
    EXPECT_EQ(readAt(handle, 0, 4, &got), "head");
    EXPECT_EQ(readAt(handle, 5004, 20, &got), std::string(10, ' '));
    // Overwrite inside, then write past the end: the gap reads as zero bytes.
    EXPECT_EQ(krnSeek(handle, 1, KRN_SEEK_START), 1);
    EXPECT_EQ(krnWrite(handle, "EA", 2), 2);
    EXPECT_EQ(readAt(handle, 0, 4, &got), "hEAd");
    EXPECT_EQ(krnSeek(handle, 6, KRN_SEEK_END), 5020);
    EXPECT_EQ(krnWrite(handle, "tail", 4), 4);
    // A small write elsewhere, behind the gathered tail, lands where it is written.
    EXPECT_EQ(krnSeek(handle, 2, KRN_SEEK_START), 2);
    EXPECT_EQ(krnWrite(handle, "x", 1), 1);
    EXPECT_EQ(krnClose(handle), 0);
    std::string expected = "hExd" + big + std::string(10, ' ') + std::string(6, '\0') + "tail";
    EXPECT_TRUE(harness::readFile(path) == expected);
}

// Small writes in a row, more of them than one gathering holds (64 KiB): every byte lands.
TEST(FileServices, SmallWritesBeyondOneGathering) {
    std::string path = harness::tempPath("narrow-rows.bin");
    int32_t handle =
        openPath(path, KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE | KRN_ACCESS_TRUNCATE);
    ASSERT_NE(handle, -1);
    std::string bytes = patternBytes(79 * 1000);
    for (int32_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(krnWrite(handle, bytes.data() + 79 * k, 79), 79);
    }
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_TRUE(harness::readFile(path) == bytes);
}

// Only access 2 gives a handle that writes; 256 (create when missing) alone reads.
TEST(FileServices, WriteToAReadOnlyHandleFails) {
    std::string path = harness::tempPath("read-only.bin");
    harness::writeFile(path, "abc");
    for (int32_t access : {KRN_ACCESS_READ, KRN_ACCESS_CREATE}) {
        SCOPED_TRACE(access);
        int32_t handle = openPath(path, access);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(krnWrite(handle, "x", 1), -1);
        EXPECT_EQ(krnWrite(handle, std::string(8192, 'x').data(), 8192), -1);
        EXPECT_EQ(krnClose(handle), 0);
        EXPECT_EQ(harness::readFile(path), "abc");
    }
}

// The platform file's own position follows every move of the kernel's, a size query's too:
// bytes written or read after one land where the handle's position says.
TEST(FileServices, TransfersAfterASizeQueryLandInPlace) {
    std::string path = harness::tempPath("after-size.bin");
    harness::writeFile(path, std::string(500, 'a'));
    int32_t handle = openPath(path, KRN_ACCESS_READ_WRITE);
    ASSERT_NE(handle, -1);
    const std::string row(100, 'b');
    EXPECT_EQ(krnWrite(handle, row.data(), 100), 100);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_END), 500);
    EXPECT_EQ(krnSeek(handle, 100, KRN_SEEK_START), 100);
    EXPECT_EQ(krnWrite(handle, row.data(), 100), 100);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_END), 500);
    std::string big(2 * MIB, '\0');  // read directly, not from a view
    EXPECT_EQ(krnSeek(handle, 200, KRN_SEEK_START), 200);
    EXPECT_EQ(krnRead(handle, &big[0], 2 * MIB), 300);
    EXPECT_EQ(big.substr(0, 300), std::string(300, 'a'));
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(harness::readFile(path), std::string(200, 'b') + std::string(300, 'a'));
}

// A file that krnOpen creates is writable by others only when 128 is asked: on POSIX 0666
// less the umask (here none), else 0444; on Windows without the read-only attribute, else
// with it.
TEST(FileServices, CreatedFilesAreWritableOnlyWhenAsked) {
    struct Case {
        const char* what;
        int32_t permission;
        bool writable;
    } cases[] = {
        {"reading and writing", KRN_PERMIT_READ | KRN_PERMIT_WRITE, true},
        {"writing", KRN_PERMIT_WRITE, true},
        {"reading", KRN_PERMIT_READ, false},
    };
#if defined(__linux__)
    mode_t umaskBefore = umask(0);
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = harness::tempPath(std::string("created-") + c.what + ".bin");
        int32_t handle = krnOpen(harness::platformPath(path).c_str(),
                                 KRN_ACCESS_READ_WRITE | KRN_ACCESS_CREATE, c.permission);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(krnWrite(handle, "made", 4), 4);  // the handle that made it may write
        EXPECT_EQ(krnClose(handle), 0);
        EXPECT_EQ(harness::readFile(path), "made");
        namespace fs = std::filesystem;
        fs::perms perms = fs::status(fs::u8path(path)).permissions();
#if defined(__linux__)
        EXPECT_EQ(perms, c.writable ? (fs::perms)0666 : (fs::perms)0444);
#else
        EXPECT_EQ((perms & fs::perms::owner_write) != fs::perms::none, c.writable);
#endif
        fs::permissions(fs::u8path(path), fs::perms::owner_write, fs::perm_options::add);
    }
#if defined(__linux__)
    umask(umaskBefore);
#endif
}

TEST(FileServices, FilesThatChangeSizeUnderAnOpenHandle) {
    BigFile file;
    int32_t reader = openPath(file.path, KRN_ACCESS_READ);
    ASSERT_NE(reader, -1);
    int32_t got = 0;
    readAt(reader, 1 * MIB, 80, &got);  // the reader now holds a view over the old bytes
    ASSERT_EQ(got, 80);

    // Shortened through the kernel: the reader sees the new end instead of faulting.
    int32_t writer = openPath(file.path, KRN_ACCESS_READ_WRITE | KRN_ACCESS_TRUNCATE);
    ASSERT_NE(writer, -1);
    EXPECT_EQ(krnWrite(writer, "short", 5), 5);
    EXPECT_EQ(krnClose(writer), 0);
    // First in the page where the file now ends, which the old view still maps.
    EXPECT_EQ(readAt(reader, 0, 80, &got), "short");
    EXPECT_EQ(readAt(reader, 1 * MIB, 80, &got), "");
    EXPECT_EQ(got, 0);

    // Lengthened through another handle: the reader finds the bytes beyond its old end.
    writer = openPath(file.path, KRN_ACCESS_READ_WRITE);
    EXPECT_EQ(krnSeek(writer, 0, KRN_SEEK_END), 5);
    EXPECT_EQ(krnWrite(writer, "+more", 5), 5);
    EXPECT_EQ(krnClose(writer), 0);
    EXPECT_EQ(readAt(reader, 3, 80, &got), "rt+more");
    EXPECT_EQ(krnClose(reader), 0);
}

TEST(FileServices, PlannedFaultsGiveHalfAndTheFileGoesOnFromThere) {
    std::string path = harness::tempPath("faults.bin");
    std::string bytes = patternBytes(400);
    harness::writeFile(path, bytes);
    int32_t handle = openPath(path, KRN_ACCESS_READ_WRITE);
    ASSERT_NE(handle, -1);
    char card[80];
    quorril::probeArm();
    quorril::probeFailCall(quorril::ProbeRead, 1);
    EXPECT_EQ(krnRead(handle, card, 80), 40);
    EXPECT_TRUE(std::string(card, 40) == bytes.substr(0, 40));
    EXPECT_EQ(krnRead(handle, card, 80), 80);
    EXPECT_TRUE(std::string(card, 80) == bytes.substr(40, 80));

    quorril::probeFailCall(quorril::ProbeWrite, 1);
    EXPECT_EQ(krnWrite(handle, "0123456789", 10), 5);
    EXPECT_EQ(krnWrite(handle, "abc", 3), 3);

    // A failed seek gives -1 and leaves the position where it was.
    quorril::probeFailCall(quorril::ProbeSeek, 1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_START), -1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), 128);

    // In place, for two reads: half of what was asked (none of 1 byte), the position kept;
    // then the file goes on from where it stood.
    quorril::probeFailCall(quorril::ProbeRead, 3, 2, quorril::ProbeReadInPlace);
    EXPECT_EQ(krnRead(handle, card, 80), 40);
    EXPECT_TRUE(std::string(card, 40) == bytes.substr(128, 40));
    EXPECT_EQ(krnRead(handle, card, 1), 0);
    EXPECT_EQ(krnRead(handle, card, 80), 80);
    EXPECT_TRUE(std::string(card, 80) == bytes.substr(128, 80));

    // Nothing of 1 byte can be short: such a read or write fails whole, and the position
    // stays.
    quorril::probeFailCall(quorril::ProbeRead, 6);
    EXPECT_EQ(krnRead(handle, card, 1), -1);
    quorril::probeFailCall(quorril::ProbeWrite, 3);
    EXPECT_EQ(krnWrite(handle, "z", 1), -1);
    EXPECT_EQ(krnSeek(handle, 0, KRN_SEEK_CURRENT), 208);
    quorril::probeDisarm();
    EXPECT_TRUE(quorril::probeFaultFired());
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_TRUE(harness::readFile(path) == bytes.substr(0, 120) + "01234abc" + bytes.substr(128));
}

// Another program shortens the file while the handle holds a view of it: reads past the new
// end give what the file holds now, never a fault (the end is put on a page boundary, where
// a view tells the bytes that are gone from those that are there).
TEST(FileServices, AFileShortenedByAnotherProgramGivesShortReads) {
    BigFile file;
    int32_t reader = openPath(file.path, KRN_ACCESS_READ);
    ASSERT_NE(reader, -1);
    int32_t got = 0;
    readAt(reader, 1 * MIB, 80, &got);  // a view over the old length
    ASSERT_EQ(got, 80);
    std::filesystem::resize_file(std::filesystem::u8path(file.path), 8192);
    struct Case {
        const char* what;
        int32_t position, count, expected;
    } cases[] = {
        {"a card beyond the new end", 1 * MIB + 7, 80, 0},
        {"a card across the new end", 8192 - 40, 80, 40},
        {"a row across the new end", 4096, 64 * 1024, 4096},
        {"a card before it", 100, 80, 80},
        {"a row beyond it, read directly", 2 * MIB, 2 * MIB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = readAt(reader, c.position, c.count, &got);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(bytes == file.bytes.substr((size_t)std::min(c.position, 8192), (size_t)got));
    }
    // Grown again by the other program: the reader finds the new bytes.
    harness::writeFile(file.path, file.bytes);
    EXPECT_TRUE(readAt(reader, 1 * MIB, 80, &got) == file.bytes.substr(1 * MIB, 80));
    EXPECT_EQ(krnClose(reader), 0);
}

#if defined(__linux__)
// A view whose last byte begins a page: the file cut to the page before it faults at that
// byte, the view's last, which is still the kernel's own fault.
TEST(FileServices, AViewCutBeforeItsLastByte) {
    const int32_t page = (int32_t)sysconf(_SC_PAGESIZE);
    std::string path = harness::tempPath("page-and-a-byte.bin");
    std::string bytes = patternBytes(page + 1);
    harness::writeFile(path, bytes);
    int32_t reader = openPath(path, KRN_ACCESS_READ);
    ASSERT_NE(reader, -1);
    int32_t got = 0;
    readAt(reader, 0, 80, &got);  // a view of page + 1 bytes
    ASSERT_EQ(got, 80);
    ASSERT_EQ(truncate(path.c_str(), page), 0);
    EXPECT_EQ(readAt(reader, page, 1, &got), "");
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(readAt(reader, page - 40, 80, &got) == bytes.substr((size_t)page - 40, 40));
    EXPECT_EQ(krnClose(reader), 0);
}

// The mappings of a file in this process, from the kernel's list of them.
int32_t viewsOf(const std::string& path) {
    std::string name = std::filesystem::canonical(std::filesystem::u8path(path)).u8string();
    std::istringstream maps(harness::readFile("/proc/self/maps"));
    int32_t views = 0;
    for (std::string line; std::getline(maps, line);) {
        views += line.size() > name.size() &&
                 line.compare(line.size() - name.size(), name.size(), name) == 0;
    }
    return views;
}

// At most 32 views (VIEWS_AT_ONCE) are mapped at once in the process; a handle beyond them
// reads its file directly. A read at the end of a file whose size is a multiple of the views' 2 MiB (where
// a view would be empty) leaves the handle its views.
TEST(FileServices, AtMost32ViewsAtOnce) {
    std::string path = harness::tempPath("views.bin");
    std::string bytes = patternBytes(2 * MIB);
    harness::writeFile(path, bytes);
    std::vector<int32_t> handles;
    for (int32_t k = 0; k < quorril::VIEWS_AT_ONCE + 8; ++k) {
        SCOPED_TRACE(k);
        handles.push_back(openPath(path, KRN_ACCESS_READ));
        ASSERT_NE(handles.back(), -1);
        int32_t got = 0;
        EXPECT_EQ(readAt(handles.back(), 2 * MIB, 80, &got), "");
        EXPECT_TRUE(readAt(handles.back(), 100 + k, 80, &got) == bytes.substr(100 + k, 80));
    }
    EXPECT_EQ(viewsOf(path), quorril::VIEWS_AT_ONCE);
    for (int32_t handle : handles) EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(viewsOf(path), 0);
}

// Reads a program's own mapping of path (8192 bytes) past the end that the file has once
// cut to 0 bytes: a bus error that is not the kernel's. Returns only when it was swallowed.
void ownBusError(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    const volatile uint8_t* mapped =
        (const volatile uint8_t*)mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(2);
    uint8_t byte = mapped[4096];
    _exit(byte == 0 ? 3 : 4);
}

// How the child ended, waited for at most 10 s (then killed: a failure).
int waitStatus(pid_t child) {
    int status = 0;
    pid_t ended = 0;
    for (int32_t k = 0; k < 1000 && ended == 0; ++k) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(10 * 1000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child did not end within 10 s";
    }
    return status;
}

// A bus error that is not the kernel's (a program's own mapping of a file that has shrunk)
// ends the process as it would without the kernel's handler, which is in place once the
// kernel has mapped a view. (Under a sanitizer its handler was there before, and ends the
// process its own way.)
TEST(FileServices, BusErrorsOfOthersEndTheProcess) {
    std::string viewed = harness::tempPath("viewed.bin");
    harness::writeFile(viewed, patternBytes(8192));
    int32_t handle = openPath(viewed, KRN_ACCESS_READ);
    ASSERT_NE(handle, -1);
    char card[80];
    ASSERT_EQ(krnRead(handle, card, 80), 80);
    std::string own = harness::tempPath("own-mapping.bin");
    harness::writeFile(own, patternBytes(8192));
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        ownBusError(own);
    }
    int status = waitStatus(child);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 2) << status;
#else
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
#endif
    EXPECT_EQ(krnClose(handle), 0);
}

// A host's own SIGBUS handler, installed before the kernel maps its first view, still gets
// the bus errors that are not the kernel's, called the way it was installed. Each case runs
// in a fresh process (this program again, with this test alone), where the kernel has
// installed no handler yet.
const char* const HANDLER_BEFORE = "QUORRIL_TEST_HANDLER_BEFORE";

TEST(FileServices, BusErrorsOfOthersReachTheHandlerBefore) {
    if (const char* kind = getenv(HANDLER_BEFORE)) {
        struct sigaction own;
        memset(&own, 0, sizeof own);
        if (std::string(kind) == "siginfo") {
            own.sa_sigaction = [](int signal, siginfo_t* info, void*) {
                _exit(signal == SIGBUS && info && info->si_signo == SIGBUS ? 7 : 5);
            };
            own.sa_flags = SA_SIGINFO;
        } else {
            own.sa_handler = [](int signal) { _exit(signal == SIGBUS ? 8 : 5); };
        }
        sigaction(SIGBUS, &own, nullptr);
        std::string viewed = harness::tempPath("viewed.bin");
        harness::writeFile(viewed, patternBytes(8192));
        int32_t handle = openPath(viewed, KRN_ACCESS_READ);
        char card[80];
        if (handle == -1 || krnRead(handle, card, 80) != 80) _exit(2);
        std::string mapping = harness::tempPath("own-mapping.bin");
        harness::writeFile(mapping, patternBytes(8192));
        ownBusError(mapping);
    }
    // The program's own path (the link itself names valgrind's launcher under valgrind).
    char program[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    struct Case {
        const char* kind;
        int exitCode;
    } cases[] = {{"siginfo", 7}, {"plain", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            setenv(HANDLER_BEFORE, c.kind, 1);
            // A run in shards (the valgrind suite's) would give this test to one shard alone.
            unsetenv("GTEST_TOTAL_SHARDS");
            unsetenv("GTEST_SHARD_INDEX");
            execl(program, "file_services_tests",
                  "--gtest_filter=FileServices.BusErrorsOfOthersReachTheHandlerBefore",
                  (char*)nullptr);
            _exit(2);
        }
        int status = waitStatus(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status;
    }
}

// The process's mapped address space in KiB, from the kernel's account of it.
int64_t mappedKiB() {
    std::string status = harness::readFile("/proc/self/status");
    size_t at = status.find("VmSize:");
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + 7));
}

TEST(FileServices, ViewsGiveBackTheirAddressSpace) {
    // A 32-bit process has 4 GiB of addresses: 2 MiB kept per view would end them after a
    // couple of thousand files.
    std::string path = harness::tempPath("small.bin");
    harness::writeFile(path, patternBytes(100));  // a view shorter than a page
    int64_t before = mappedKiB();
    for (int32_t k = 0; k < 200; ++k) {
        int32_t handle = openPath(path, KRN_ACCESS_READ);
        char card[80];
        ASSERT_EQ(krnRead(handle, card, 80), 80);
        krnClose(handle);
    }
    EXPECT_LT(mappedKiB() - before, 16 * 1024);
}

// Another program cuts the file and writes it again, over and over, while the kernel reads
// it: every read gives at most what was asked, each byte the file's or a zero (the system's
// fill of a cut page), and no read faults.
TEST(FileServices, ReadsSurviveAFileCutAtAnyMoment) {
    BigFile file;
    int32_t reader = openPath(file.path, KRN_ACCESS_READ);
    ASSERT_NE(reader, -1);
    struct Cutter {
        std::string path;
        const std::string* bytes;
        volatile bool done;
    } cutter{file.path, &file.bytes, false};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* p) -> void* {
                      Cutter* c = (Cutter*)p;
                      for (int32_t k = 0; k < 12; ++k) {
                          if (truncate(c->path.c_str(), (off_t)(k * 1234567 % (3 * MIB))) != 0)
                              break;
                          harness::writeFile(c->path, *c->bytes);
                      }
                      c->done = true;
                      return nullptr;
                  },
                  &cutter),
              0);
    int32_t reads = 0, bad = 0;
    for (uint32_t k = 0; !cutter.done || reads < 64; ++k, ++reads) {
        int32_t position = (int32_t)(k * 2654435761u % (uint32_t)(17 * MIB));
        int32_t count = k % 2 ? 80 : 64 * 1024;
        int32_t got = 0;
        std::string bytes = readAt(reader, position, count, &got);
        bool fine = got >= 0 && got <= count;
        for (size_t i = 0; fine && i < bytes.size(); ++i) {
            fine = bytes[i] == file.bytes[(size_t)position + i] || bytes[i] == 0;
        }
        bad += !fine;
    }
    pthread_join(thread, nullptr);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    EXPECT_EQ(krnClose(reader), 0);
}

// Minor page faults of this process so far.
int64_t pageFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A walk that reads a card per block, again and again (fltInfo of every page), finds its
// views mapped the second time: no page of the file is faulted in again. A stream of rows
// gives up each view it has read through.
TEST(FileServices, ViewsStayForWalksAndGoForStreams) {
    BigFile file;
    int32_t handle = openPath(file.path, KRN_ACCESS_READ);
    ASSERT_NE(handle, -1);
    auto walk = [&] {
        int64_t before = pageFaults();
        char card[80];
        for (int32_t at = 0; at + 80 <= 17 * MIB; at += 2880) {
            krnSeek(handle, at, KRN_SEEK_START);
            krnRead(handle, card, 80);
        }
        return pageFaults() - before;
    };
    int64_t first = walk();
    int64_t second = walk();
    EXPECT_GT(first, 0);
    EXPECT_LE(second, first / 2);
    EXPECT_EQ(krnClose(handle), 0);

    handle = openPath(file.path, KRN_ACCESS_READ);
    int64_t mapped = mappedKiB();
    std::string row(64 * 1024, '\0');
    for (int32_t k = 0; k < 17 * MIB / (64 * 1024); ++k) krnRead(handle, &row[0], 64 * 1024);
    EXPECT_LT(mappedKiB() - mapped, 8 * 1024);  // the last view only, not the first 16 MiB
    EXPECT_EQ(krnClose(handle), 0);
}
#endif

}  // namespace
