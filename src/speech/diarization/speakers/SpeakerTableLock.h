#pragma once
// A reader-writer lock that lets a waiting writer in before new readers: a steady stream of
// lookups must not starve assignments. (glibc's default read-write lock prefers readers.)
// Meets the SharedMutex requirements, so std::shared_lock and std::unique_lock work with it.
#include <pthread.h>

namespace murmurik {

class SpeakerTableLock {
public:
    SpeakerTableLock();
    ~SpeakerTableLock();
    SpeakerTableLock(const SpeakerTableLock&) = delete;
    SpeakerTableLock& operator=(const SpeakerTableLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t lock_;
};

} // namespace murmurik
