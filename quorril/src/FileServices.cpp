// File services of the stand-in kernel: handles over open files (OpenFile.h), with the
// probe's counting and fault plan. The table of handles is the ledger of open handles.
//
// Safe for threads: the services may be called side by side on different handles (one
// thread at a time per handle). Taking and giving back a slot of the table, and a truncating
// open's look at the other handles, happen under the table's lock; a service on an open
// handle finds its slot without it.
#include <atomic>

#include "KrnResult.h"
#include "KrnServices.h"
#include "OpenFile.h"
#include "PlatformLock.h"
#include "ProbeState.h"

// (Windows names a function OpenFile too: the kernel's own is always named in its namespace.)
namespace quorril {
namespace {

// Handles are slot numbers plus a base, so that 0, 1 and 2 are never handles.
const int32_t HANDLE_BASE = 3;
const int32_t HANDLE_SLOTS = 4096;

enum SlotState : int32_t {
    SLOT_FREE = 0,
    SLOT_TAKEN = 1,  // being opened or closed: no service and no other thread looks at it
    SLOT_OPEN = 2,
};

struct Slot {
    std::atomic<int32_t> state;
    OpenFile file;
};
Slot slots[HANDLE_SLOTS];
PlatformLock tableLock;

OpenFile* fileOf(int32_t handle) {
    // Unsigned, a handle below the base is beyond the table too.
    uint32_t index = (uint32_t)handle - (uint32_t)HANDLE_BASE;
    if (index >= (uint32_t)HANDLE_SLOTS) return nullptr;
    if (slots[index].state.load(std::memory_order_acquire) != SLOT_OPEN) return nullptr;
    return &slots[index].file;
}

// A free slot, now taken; -1 when every slot is in use.
int32_t takeSlot() {
    LockHeld held(tableLock);
    for (int32_t i = 0; i < HANDLE_SLOTS; ++i) {
        if (slots[i].state.load(std::memory_order_relaxed) == SLOT_FREE) {
            slots[i].state.store(SLOT_TAKEN, std::memory_order_relaxed);
            return i;
        }
    }
    return -1;
}

void setSlot(int32_t index, SlotState state) {
    LockHeld held(tableLock);
    slots[index].state.store(state, std::memory_order_release);
}

// A truncation has shortened the file: the other handles of it must not read their views
// of the old length. They drop them at their next read; no thread unmaps another's views.
void markTruncated(const PlatformFileId& id, int32_t except) {
    if (id.device == 0 && id.file == 0) return;  // a platform without views
    LockHeld held(tableLock);
    for (int32_t i = 0; i < HANDLE_SLOTS; ++i) {
        if (i == except || slots[i].state.load(std::memory_order_relaxed) != SLOT_OPEN) continue;
        const PlatformFileId& other = slots[i].file.id;
        if (other.device == id.device && other.file == id.file) {
            slots[i].file.viewsStale.store(true, std::memory_order_relaxed);
        }
    }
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
NOINLINE int32_t seekLogged(int32_t handle, int32_t offset, int32_t origin) {
    OpenFile* file = fileOf(handle);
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

std::vector<int32_t> probeOpenHandles() {
    std::vector<int32_t> open;
    LockHeld held(tableLock);
    for (int32_t i = 0; i < HANDLE_SLOTS; ++i) {
        if (slots[i].state.load(std::memory_order_relaxed) == SLOT_OPEN) open.push_back(i + HANDLE_BASE);
    }
    return open;
}

}  // namespace quorril

using namespace quorril;

extern "C" {

int32_t KRN_CALL krnOpen(const PathChar* name, int32_t access, int32_t permission) {
    bool fail = probeEnter(ProbeOpen);
    int32_t handle = -1;
    int32_t index = !fail && name ? takeSlot() : -1;
    if (index >= 0) {
        PlatformFile file;
        PlatformFileId id;
        // The open itself runs outside the table's lock: it may take a while (a network file).
        if (platformOpen(name, access, permission, &file, &id)) {
            openFileStart(&slots[index].file, file, id, (access & KRN_ACCESS_READ_WRITE) != 0);
            if (access & KRN_ACCESS_TRUNCATE) markTruncated(id, index);
            setSlot(index, SLOT_OPEN);
            handle = index + HANDLE_BASE;
        } else {
            setSlot(index, SLOT_FREE);
        }
    }
    probeLeave("krnOpen", access, permission, 0, handle, fail);
    return handle;
}

int32_t KRN_CALL krnClose(int32_t handle) {
    bool fail = probeEnter(ProbeClose);
    uint32_t index = (uint32_t)handle - (uint32_t)HANDLE_BASE;
    int32_t open = SLOT_OPEN;
    // Taken back from the table first, so that two closes of one handle close it once.
    quorril::OpenFile* file =
        index < (uint32_t)HANDLE_SLOTS &&
                slots[index].state.compare_exchange_strong(open, SLOT_TAKEN, std::memory_order_acquire)
            ? &slots[index].file
            : nullptr;
    int32_t result = -1;
    if (!file) {
        probeAnomaly("krnClose of an unknown handle");
    } else {
        bool stored = openFileClose(file);
        setSlot((int32_t)index, SLOT_FREE);
        result = fail || !stored ? -1 : 0;
    }
    probeLeave("krnClose", handle, 0, 0, result, fail && file);
    return result;
}

int32_t KRN_CALL krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    // The usual seek, from the position with the probe disarmed: arithmetic and nothing else.
    // The general path takes the same arguments, so that the call is a jump and the usual
    // path saves fewer registers.
    if (origin == KRN_SEEK_CURRENT && !probeArmedNow) {
        quorril::OpenFile* file = fileOf(handle);
        if (file) return moveTo(file, file->position + offset);
    }
    return seekLogged(handle, offset, origin);
}

int32_t KRN_CALL krnRead(int32_t handle, void* buffer, int32_t count) {
    quorril::OpenFile* file = fileOf(handle);
    // The usual read, a card or a row inside the current view with the probe disarmed. A
    // copy that faults (the file has shrunk below the view) takes the general path, which
    // meets the fault again, drops the view and reads the file.
    if (file && count > 0 && !probeArmedNow) {
        int32_t at;
        quorril::FileView* view = openFileViewFor(file, count, &at);
        bool copied = false;
        if (view) GUARDED_VIEW_COPY(view, at, buffer, count, copied);
        if (copied) {
            openFileCopied(file, view, count);
            return count;
        }
    }
    return readLogged(handle, file, buffer, count);
}

int32_t KRN_CALL krnWrite(int32_t handle, const void* buffer, int32_t count) {
    bool fail = probeEnter(ProbeWrite);
    quorril::OpenFile* file = fileOf(handle);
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
