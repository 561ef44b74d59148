// File services of the stand-in kernel: handles over open files (OpenFile.h), with the
// probe's counting, fault plan and ledger of handles.
#include "KrnResult.h"
#include "KrnServices.h"
#include "OpenFile.h"
#include "ProbeState.h"

using namespace quorril;

namespace {

// Handles are slot numbers plus a base, so that 0, 1 and 2 are never handles.
const int32_t HANDLE_BASE = 3;
const int32_t HANDLE_SLOTS = 4096;

struct Slot {
    bool open;
    OpenFile file;
};
Slot slots[HANDLE_SLOTS];

OpenFile* fileOf(int32_t handle) {
    int32_t index = handle - HANDLE_BASE;
    if (index < 0 || index >= HANDLE_SLOTS || !slots[index].open) return nullptr;
    return &slots[index].file;
}

// The position moved to target: the new position, or -1 (and no move) when it is negative
// or beyond what a 32-bit result can carry.
int32_t moveTo(OpenFile* file, int64_t target) {
    if (target < 0 || target > INT32_MAX) return -1;
    file->position = target;
    return (int32_t)target;
}

// A short count for a planned fault: half of what was asked, or -1 when nothing can be short.
int32_t shortCount(int32_t count) { return count > 1 ? count / 2 : -1; }

// The general paths of krnSeek and krnRead: the probe, the platform, every origin.
NOINLINE int32_t seekLogged(int32_t handle, OpenFile* file, int32_t offset, int32_t origin) {
    bool fail = probeEnter(ProbeSeek);
    int32_t result = -1;
    if (!file) {
        probeAnomaly("krnSeek of an unknown handle");
    } else if (!fail) {
        // Only a seek from the end asks the platform anything; the others are arithmetic.
        int64_t target = offset;
        if (origin == KRN_SEEK_CURRENT) target += file->position;
        if (origin == KRN_SEEK_END) {
            int64_t size = openFileSize(file);
            target = size < 0 ? -1 : size + offset;
        }
        result = moveTo(file, target);
    }
    probeLeave("krnSeek", handle, offset, origin, result, fail && file);
    return result;
}

NOINLINE int32_t readLogged(int32_t handle, OpenFile* file, void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeRead);
    int32_t result = 0;
    if (!file) {
        probeAnomaly("krnRead of an unknown handle");
        result = -1;
    } else if (count > 0 && fail && probeReadFault() == ProbeReadInPlace) {
        int64_t at = file->position;
        result = count / 2 > 0 ? openFileRead(file, buffer, count / 2) : 0;
        file->position = at;
    } else if (count > 0) {
        int32_t asked = fail ? shortCount(count) : count;
        result = asked < 0 ? -1 : openFileRead(file, buffer, asked);
    }
    probeLeave("krnRead", handle, count, 0, result, fail && file && count > 0);
    return result;
}

}  // namespace

extern "C" {

int32_t KRN_CALL krnOpen(const PathChar* name, int32_t access, int32_t permission) {
    bool fail = probeEnter(ProbeOpen);
    int32_t handle = -1;
    // A file about to be shortened must have no view left over it: reading a view beyond
    // the end of its file is a fault, and some platforms refuse to shorten a mapped file.
    if (!fail && (access & KRN_ACCESS_TRUNCATE)) {
        for (Slot& slot : slots) {
            if (slot.open) openFileDropView(&slot.file);
        }
    }
    for (int32_t i = 0; !fail && name && i < HANDLE_SLOTS; ++i) {
        if (slots[i].open) continue;
        PlatformFile file;
        if (platformOpen(name, access, permission, &file)) {
            slots[i] = Slot{true, openFileOver(file, (access & KRN_ACCESS_READ_WRITE) != 0)};
            handle = i + HANDLE_BASE;
            ledgerAddHandle(handle);
        }
        break;
    }
    probeLeave("krnOpen", access, permission, 0, handle, fail);
    return handle;
}

int32_t KRN_CALL krnClose(int32_t handle) {
    bool fail = probeEnter(ProbeClose);
    OpenFile* file = fileOf(handle);
    int32_t result = -1;
    if (!file) {
        probeAnomaly("krnClose of an unknown handle");
    } else {
        bool stored = openFileClose(file);
        slots[handle - HANDLE_BASE].open = false;
        ledgerRemoveHandle(handle);
        result = fail || !stored ? -1 : 0;
    }
    probeLeave("krnClose", handle, 0, 0, result, fail && file);
    return result;
}

int32_t KRN_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    OpenFile* file = fileOf(handle);
    // The usual seek, from the position with the probe disarmed: arithmetic and nothing else.
    if (file && origin == KRN_SEEK_CURRENT && !probeArmedNow) {
        return moveTo(file, file->position + offset);
    }
    return seekLogged(handle, file, offset, origin);
}

int32_t KRN_CALL krnRead(int32_t handle, void* buffer, int32_t count) {
    OpenFile* file = fileOf(handle);
    // The usual read, a card or a row inside the view with the probe disarmed.
    if (file && count > 0 && !probeArmedNow && openFileReadInView(file, buffer, count)) {
        return count;
    }
    return readLogged(handle, file, buffer, count);
}

int32_t KRN_CALL krnWrite(int32_t handle, const void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeWrite);
    OpenFile* file = fileOf(handle);
    int32_t result = 0;
    if (!file) {
        probeAnomaly("krnWrite of an unknown handle");
        result = -1;
    } else if (count > 0) {
        int32_t asked = fail ? shortCount(count) : count;
        result = asked < 0 ? -1 : openFileWrite(file, buffer, asked);
    }
    probeLeave("krnWrite", handle, count, 0, result, fail && file && count > 0);
    return result;
}

}  // extern "C"
