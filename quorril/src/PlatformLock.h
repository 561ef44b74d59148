// A mutual-exclusion lock of the platform, for the kernel's shared tables. Statically
// initialised (usable before any constructor runs and at exit), never destroyed. POSIX
// mutexes rather than spin locks, so that race detectors see every hand-over.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quorril {

#if defined(_WIN32)
struct PlatformLock {
    SRWLOCK lock = SRWLOCK_INIT;
    void acquire() { AcquireSRWLockExclusive(&lock); }
    void release() { ReleaseSRWLockExclusive(&lock); }
};
#else
struct PlatformLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    void acquire() { pthread_mutex_lock(&mutex); }
    void release() { pthread_mutex_unlock(&mutex); }
};
#endif

// Holds a lock for a scope.
class LockHeld {
  public:
    explicit LockHeld(PlatformLock& lock) : lock_(lock) { lock_.acquire(); }
    ~LockHeld() { lock_.release(); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

  private:
    PlatformLock& lock_;
};

}  // namespace quorril
