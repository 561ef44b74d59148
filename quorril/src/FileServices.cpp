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

// A short count for a planned fault: half of what was asked, or -1 when nothing can be short.
int32_t shortCount(int32_t count) { return count > 1 ? count / 2 : -1; }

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
    probeLeave("krnClose", handle, 0, 0, result, fail);
    return result;
}

int32_t KRN_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    bool fail = probeEnter(ProbeSeek);
    OpenFile* file = fileOf(handle);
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
        if (target >= 0 && target <= INT32_MAX) {
            file->position = target;
            result = (int32_t)target;
        }
    }
    probeLeave("krnSeek", handle, offset, origin, result, fail);
    return result;
}

int32_t KRN_CALL krnRead(int32_t handle, void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeRead);
    OpenFile* file = fileOf(handle);
    int32_t result = 0;
    if (!file) {
        probeAnomaly("krnRead of an unknown handle");
        result = -1;
    } else if (count > 0) {
        int32_t asked = fail ? shortCount(count) : count;
        result = asked < 0 ? -1 : openFileRead(file, buffer, asked);
    }
    probeLeave("krnRead", handle, count, 0, result, fail);
    return result;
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
    probeLeave("krnWrite", handle, count, 0, result, fail);
    return result;
}

}  // extern "C"
