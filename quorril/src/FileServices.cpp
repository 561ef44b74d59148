// File services of the stand-in kernel: handles over the platform's files.
#include "KrnResult.h"
#include "KrnServices.h"
#include "PlatformFile.h"
#include "ProbeState.h"

using namespace quorril;

namespace {

// Handles are slot numbers plus a base, so that 0, 1 and 2 are never handles.
const int32_t HANDLE_BASE = 3;
const int32_t HANDLE_SLOTS = 4096;

struct Slot {
    bool open;
    PlatformFile file;
    int64_t position;  // kept here so that a seek that would leave 32 bits changes nothing
};
Slot slots[HANDLE_SLOTS];

Slot* slotOf(int32_t handle) {
    int32_t index = handle - HANDLE_BASE;
    if (index < 0 || index >= HANDLE_SLOTS || !slots[index].open) return nullptr;
    return &slots[index];
}

// A short count for a planned fault: half of what was asked, or -1 when nothing can be short.
int32_t shortCount(int32_t count) { return count > 1 ? count / 2 : -1; }

}  // namespace

extern "C" {

int32_t KRN_CALL krnOpen(const PathChar* name, int32_t access, int32_t permission) {
    bool fail = probeEnter(ProbeOpen);
    int32_t handle = -1;
    for (int32_t i = 0; !fail && name && i < HANDLE_SLOTS; ++i) {
        if (slots[i].open) continue;
        PlatformFile file;
        if (platformOpen(name, access, permission, &file)) {
            slots[i] = Slot{true, file, 0};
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
    Slot* slot = slotOf(handle);
    int32_t result = -1;
    if (!slot) {
        probeAnomaly("krnClose of an unknown handle");
    } else {
        platformClose(slot->file);
        slot->open = false;
        ledgerRemoveHandle(handle);
        result = fail ? -1 : 0;
    }
    probeLeave("krnClose", handle, 0, 0, result, fail);
    return result;
}

int32_t KRN_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    bool fail = probeEnter(ProbeSeek);
    Slot* slot = slotOf(handle);
    int32_t result = -1;
    if (!slot) {
        probeAnomaly("krnSeek of an unknown handle");
    } else if (!fail) {
        int64_t base = origin == KRN_SEEK_START ? 0
                     : origin == KRN_SEEK_CURRENT ? slot->position
                     : platformSeek(slot->file, 0, KRN_SEEK_END);
        int64_t target = base + offset;
        if (base >= 0 && target >= 0 && target <= INT32_MAX &&
            platformSeek(slot->file, target, KRN_SEEK_START) == target) {
            slot->position = target;
            result = (int32_t)target;
        }
    }
    probeLeave("krnSeek", handle, offset, origin, result, fail);
    return result;
}

int32_t KRN_CALL krnRead(int32_t handle, void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeRead);
    Slot* slot = slotOf(handle);
    int32_t result = 0;
    if (!slot) {
        probeAnomaly("krnRead of an unknown handle");
        result = -1;
    } else if (count > 0) {
        int32_t asked = fail ? shortCount(count) : count;
        result = asked < 0 ? -1 : platformRead(slot->file, buffer, asked);
        if (result > 0) slot->position += result;
    }
    probeLeave("krnRead", handle, count, 0, result, fail);
    return result;
}

int32_t KRN_CALL krnWrite(int32_t handle, const void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeWrite);
    Slot* slot = slotOf(handle);
    int32_t result = 0;
    if (!slot) {
        probeAnomaly("krnWrite of an unknown handle");
        result = -1;
    } else if (count > 0) {
        int32_t asked = fail ? shortCount(count) : count;
        result = asked < 0 ? -1 : platformWrite(slot->file, buffer, asked);
        if (result > 0) slot->position += result;
    }
    probeLeave("krnWrite", handle, count, 0, result, fail);
    return result;
}

}  // extern "C"
