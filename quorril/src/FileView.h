// A view: a read-only mapping of a window of a file, out of which reads are copied.
//
// A view maps the file's pages, not a copy of them: another program (or another handle)
// that shortens the file makes the pages past its new end fault when read (SIGBUS). The
// kernel survives that: every copy out of a view is guarded (GUARDED_VIEW_COPY), and a
// fault inside the view being copied ends the copy, which then reports failure; the reader
// drops the view and reads the file itself, which gives the short count of a file that
// ends early. (Bytes between the new end and the end of its page read as zeros without a
// fault, as the system fills them; only a read that races with the shortening meets them.)
#pragma once

#include <stdint.h>
#include <string.h>

#include <atomic>

namespace quorril {

struct FileView {
    const uint8_t* bytes;  // null: no view
    int64_t start;         // a multiple of PLATFORM_VIEW_ALIGN
    int32_t length;        // bytes mapped, none beyond the end the file had then
    uint32_t lastUse;      // when it last became the handle's current view
    uint32_t copied;       // bytes read out of it since it became current
};

// The bytes of a header card: the read that a walk over a file makes at every block.
const int32_t CARD_BYTES = 80;

// Copies count bytes; 32 to 128 of them (header cards) without a call, by 16-byte moves from
// the start and from the end, overlapping in the middle (a card's five moves at fixed places,
// with no arithmetic on the count). Each move is its own instruction, not a loop: the
// processor's prefetcher follows each instruction's stride, so the same instruction at the
// same offset of every card sees a walk's 2880-byte step (a loop of moves made the table walk
// 2.5 x slower).
__attribute__((always_inline)) inline void copyBytes(uint8_t* to, const uint8_t* from,
                                                  int32_t count) {
    if (count == CARD_BYTES) {
        memcpy(to, from, 16);
        memcpy(to + 16, from + 16, 16);
        memcpy(to + 32, from + 32, 16);
        memcpy(to + 48, from + 48, 16);
        memcpy(to + 64, from + 64, 16);
        return;
    }
    if (count < 32 || count > 128) {
        memcpy(to, from, (size_t)count);
        return;
    }
    memcpy(to, from, 16);
    memcpy(to + 16, from + 16, 16);
    if (count > 64) {
        memcpy(to + 32, from + 32, 16);
        memcpy(to + 48, from + 48, 16);
        memcpy(to + count - 64, from + count - 64, 16);
        memcpy(to + count - 48, from + count - 48, 16);
    }
    memcpy(to + count - 32, from + count - 32, 16);
    memcpy(to + count - 16, from + count - 16, 16);
}

// The copy out of a view in progress on this thread: the bytes it reads (end 0: none), and
// where a fault among them returns to (a resume point of the compiler's own setjmp, which
// saves three words: frame, stack and address). The platform's fault handler ends such a
// copy there; where the platform maps no views, nothing does. It lives in the thread's own
// storage, not in the copying frame: a service that holds no array and lends no local's
// address needs no stack canary and a smaller frame.
struct CopyGuard {
    uintptr_t begin, end;
    void* resume[5];
};
#if defined(_WIN32)
extern __thread CopyGuard copyGuard;
#else
// Initial-exec: reached through one word of the dynamic linker's table, and safe to read in
// a signal handler.
extern __thread CopyGuard copyGuard __attribute__((tls_model("initial-exec")));
#endif

// Copies count bytes at offset at of v into buffer; false when the file no longer holds
// them (the bytes copied are then worthless). The copy must run in the function that set
// the resume point: a macro, since a function that sets one is never inlined. The bytes are
// named only once the resume point is set, so that a fault never returns to a stale one.
#define GUARDED_VIEW_COPY(v, at, buffer, count, copied)                                \
    do {                                                                               \
        CopyGuard& guard_ = copyGuard;                                                 \
        (copied) = false;                                                              \
        if (__builtin_setjmp(guard_.resume) == 0) {                                    \
            guard_.begin = (uintptr_t)(v)->bytes;                                      \
            guard_.end = guard_.begin + (uintptr_t)(v)->length;                        \
            std::atomic_signal_fence(std::memory_order_seq_cst);                       \
            copyBytes((uint8_t*)(buffer), (v)->bytes + (at), (count));                 \
            std::atomic_signal_fence(std::memory_order_seq_cst);                       \
            guard_.end = 0;                                                            \
            (copied) = true;                                                           \
        }                                                                              \
    } while (0)

}  // namespace quorril
