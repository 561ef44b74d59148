// A view: a read-only mapping of a window of a file, out of which reads are copied.
//
// A view maps the file's pages, not a copy of them: another program (or another handle)
// that shortens the file makes the pages past its new end fault when read (SIGBUS). The
// kernel survives that: before each copy a thread names the view it copies from, and the
// platform's fault handler, finding the fault inside that view, maps zero bytes over the
// rest of the view and marks it faulted, so that the copy runs to its end. The reader then
// throws the copy away, drops the view and reads the file itself, which gives the short
// count of a file that ends early. (Bytes between the new end and the end of its page read
// as zeros without a fault, as the system fills them; only a read that races with the
// shortening can meet them.)
#pragma once

#include <signal.h>
#include <stdint.h>

namespace quorril {

struct FileView {
    const uint8_t* bytes;           // null: no view
    int64_t start;                  // a multiple of PLATFORM_VIEW_ALIGN
    int32_t length;                 // bytes mapped, none beyond the end the file had then
    volatile sig_atomic_t faulted;  // set by the fault handler
    uint32_t lastUse;               // when it last became the handle's current view
    uint32_t copied;                // bytes read out of it since it became current
};

// The view that this thread copies from (or last copied from); read by the fault handler.
// Initial-exec: one instruction to reach, and safe to read inside a signal handler.
#if defined(_WIN32)
extern __thread FileView* viewBeingRead;
#else
extern __thread FileView* viewBeingRead __attribute__((tls_model("initial-exec")));
#endif

}  // namespace quorril
