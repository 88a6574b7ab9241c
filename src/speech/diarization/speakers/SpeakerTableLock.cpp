/*
 * Wraps one pthread read-write lock that lets waiting writers in before new readers;
 * std::shared_lock and std::unique_lock drive it. Blocking acquisitions throw std::system_error on
 * a nonzero code, while the try variants return false for every nonzero code, whether busy or an
 * error.
 */
#include "speech/diarization/speakers/SpeakerTableLock.h"

#include <system_error>

namespace murmurik {

namespace {
// pthread functions return the error number rather than setting errno, so it goes straight into
// generic_category.
void check(int result)
{
    if (result != 0)
        throw std::system_error(result, std::generic_category(), "speaker table lock");
}
} // namespace

SpeakerTableLock::SpeakerTableLock()
{
    pthread_rwlockattr_t attributes;
    check(pthread_rwlockattr_init(&attributes));
    // Writers first; the lock is never taken twice by one thread.
    check(pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP));
    // The result is held so the attributes are destroyed before check can throw.
    const int result = pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    check(result);
}

SpeakerTableLock::~SpeakerTableLock()
{
    pthread_rwlock_destroy(&lock_);
}

void SpeakerTableLock::lock()
{
    check(pthread_rwlock_wrlock(&lock_));
}
bool SpeakerTableLock::try_lock()
{
    return pthread_rwlock_trywrlock(&lock_) == 0;
}
void SpeakerTableLock::unlock()
{
    pthread_rwlock_unlock(&lock_);
}
void SpeakerTableLock::lock_shared()
{
    check(pthread_rwlock_rdlock(&lock_));
}
bool SpeakerTableLock::try_lock_shared()
{
    return pthread_rwlock_tryrdlock(&lock_) == 0;
}
void SpeakerTableLock::unlock_shared()
{
    pthread_rwlock_unlock(&lock_);
}

} // namespace murmurik
