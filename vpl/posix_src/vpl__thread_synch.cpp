// Mutex with recursion kept by the layer, condition variable, counting
// semaphore, and the conversion of a time-out into a wall-clock deadline.
//
// No atomic instructions: owner, count and the semaphore counters change only
// while the corresponding platform mutex is held. The mutex's owner is also
// read without it (a thread asks whether it holds the mutex before it locks),
// so that field is read and written with relaxed atomic loads and stores:
// plain loads and stores on the targets, but never a data race.
#include "vpl_internal.h"
#include "vpl_th.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>

namespace {

const int64_t kUsPerSec = 1000000;
const int64_t kNsPerSec = 1000000000;
// The target's time_t is 32 bits: a deadline cannot lie beyond this second.
const int64_t kMaxDeadlineSec = INT32_MAX;

pthread_t loadOwner(const VPLMutex_t* mutex)
{
    return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED);
}

void storeOwner(VPLMutex_t* mutex, pthread_t owner)
{
    __atomic_store_n(&mutex->owner, owner, __ATOMIC_RELAXED);
}

// Only the calling thread ever makes owner equal to itself, and it always
// sees its own last store, so the answer is exact without the lock.
bool isSelf(const VPLMutex_t* mutex)
{
    pthread_t owner = loadOwner(mutex);
    return owner != 0 && pthread_equal(owner, pthread_self());
}

}  // namespace

extern "C" void privTimeoutToTimespec(const struct timespec* now, VPLTime_t timeout,
                                      struct timespec* deadline)
{
    // Formed in 64 bits and checked against the 32-bit limit explicitly, so
    // that every build saturates where the 32-bit target must.
    int64_t sec = static_cast<int64_t>(now->tv_sec);
    uint64_t addSec = timeout / static_cast<uint64_t>(kUsPerSec);
    int64_t nsec = static_cast<int64_t>(now->tv_nsec) +
                   static_cast<int64_t>(timeout % static_cast<uint64_t>(kUsPerSec)) * 1000;
    if (addSec > static_cast<uint64_t>(kMaxDeadlineSec)) {
        sec = kMaxDeadlineSec + 1;
    } else {
        sec += static_cast<int64_t>(addSec);
    }
    sec += nsec / kNsPerSec;
    nsec %= kNsPerSec;
    if (sec > kMaxDeadlineSec) {
        sec = kMaxDeadlineSec;
        nsec = kNsPerSec - 1;
    }
    deadline->tv_sec = static_cast<time_t>(sec);
    deadline->tv_nsec = static_cast<long>(nsec);
}

// ---- mutex ----

extern "C" int VPLMutex_Init(VPLMutex_t* mutex)
{
    if (mutex == NULL) {
        return VPL_ERR_INVALID;
    }
    storeOwner(mutex, 0);
    mutex->count = 0;
    int rc = pthread_mutex_init(&mutex->pthMutex, NULL);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    mutex->state = VPL_SYNCH_STATE_GOOD;
    return VPL_OK;
}

extern "C" int VPLMutex_Destroy(VPLMutex_t* mutex)
{
    if (mutex == NULL || mutex->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    int rc = pthread_mutex_destroy(&mutex->pthMutex);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    mutex->state = VPL_SYNCH_STATE_DESTROYED;
    return VPL_OK;
}

static int lockCommon(VPLMutex_t* mutex, bool tryOnly)
{
    if (mutex == NULL || mutex->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    if (isSelf(mutex)) {
        mutex->count++;
        return VPL_OK;
    }
    int rc = tryOnly ? pthread_mutex_trylock(&mutex->pthMutex)
                     : pthread_mutex_lock(&mutex->pthMutex);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    mutex->count = 1;
    storeOwner(mutex, pthread_self());
    return VPL_OK;
}

extern "C" int VPLMutex_Lock(VPLMutex_t* mutex)
{
    return lockCommon(mutex, false);
}

extern "C" int VPLMutex_TryLock(VPLMutex_t* mutex)
{
    return lockCommon(mutex, true);
}

extern "C" int VPLMutex_Unlock(VPLMutex_t* mutex)
{
    if (mutex == NULL || mutex->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    if (!isSelf(mutex)) {
        return VPL_ERR_PERM;
    }
    mutex->count--;
    if (mutex->count > 0) {
        return VPL_OK;
    }
    storeOwner(mutex, 0);
    int rc = pthread_mutex_unlock(&mutex->pthMutex);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    return VPL_OK;
}

extern "C" int VPLMutex_Locked(const VPLMutex_t* mutex)
{
    if (mutex == NULL) {
        return VPL_ERR_INVALID;
    }
    return loadOwner(mutex) != 0 ? 1 : 0;
}

extern "C" int VPLMutex_LockedSelf(const VPLMutex_t* mutex)
{
    if (mutex == NULL) {
        return VPL_ERR_INVALID;
    }
    return isSelf(mutex) ? 1 : 0;
}

// ---- condition variable ----

extern "C" int VPLCond_Init(VPLCond_t* cond)
{
    if (cond == NULL) {
        return VPL_ERR_INVALID;
    }
    int rc = pthread_cond_init(&cond->pthCond, NULL);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    cond->state = VPL_SYNCH_STATE_GOOD;
    return VPL_OK;
}

extern "C" int VPLCond_Destroy(VPLCond_t* cond)
{
    if (cond == NULL || cond->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    int rc = pthread_cond_destroy(&cond->pthCond);
    cond->state = VPL_SYNCH_STATE_DESTROYED;
    return VPLError_priv_Xlat(rc);
}

extern "C" int VPLCond_Signal(VPLCond_t* cond)
{
    if (cond == NULL || cond->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    int rc = pthread_cond_signal(&cond->pthCond);
    return VPLError_priv_Xlat(rc);
}

extern "C" int VPLCond_Broadcast(VPLCond_t* cond)
{
    if (cond == NULL || cond->state != VPL_SYNCH_STATE_GOOD) {
        return VPL_ERR_INVALID;
    }
    int rc = pthread_cond_broadcast(&cond->pthCond);
    return VPLError_priv_Xlat(rc);
}

extern "C" int VPLCond_TimedWait(VPLCond_t* cond, VPLMutex_t* mutex, VPLTime_t timeout)
{
    if (cond == NULL || mutex == NULL || cond->state != VPL_SYNCH_STATE_GOOD ||
        mutex->state != cond->state) {
        return VPL_ERR_INVALID;
    }
    // The platform wait releases the mutex once whatever the nesting depth;
    // while the caller sleeps, others see the mutex as free.
    int32_t savedCount = mutex->count;
    storeOwner(mutex, 0);
    mutex->count = 0;

    int rv = VPL_OK;
    if (timeout == VPL_TIMEOUT_NONE) {
        int rc = pthread_cond_wait(&cond->pthCond, &mutex->pthMutex);
        if (rc != 0) {
            rv = VPLError_priv_Xlat(rc);
        }
    } else {
        struct timespec now;
        if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
            rv = VPL_ERR_FAIL;
        } else {
            struct timespec deadline;
            privTimeoutToTimespec(&now, timeout, &deadline);
            int rc = pthread_cond_timedwait(&cond->pthCond, &mutex->pthMutex, &deadline);
            if (rc != 0) {
                rv = VPLError_priv_Xlat(rc);
            }
        }
    }

    mutex->count = savedCount;
    storeOwner(mutex, pthread_self());
    return rv;
}

// ---- semaphore ----

static bool semUsable(const VPLSem_t* sem)
{
    return sem != NULL && sem->state == VPL_SYNCH_STATE_GOOD;
}

extern "C" int VPLSem_Init(VPLSem_t* sem, uint32_t maxCount, uint32_t value)
{
    if (sem == NULL || static_cast<int32_t>(maxCount) < 0 || maxCount < value) {
        return VPL_ERR_INVALID;
    }
    sem->count = value;
    sem->maxCount = maxCount;
    sem->waiters = 0;
    if (pthread_mutex_init(&sem->pthMutex, NULL) != 0) {
        return VPL_ERR_NOBUFS;
    }
    if (pthread_cond_init(&sem->pthCond, NULL) != 0) {
        pthread_mutex_destroy(&sem->pthMutex);
        return VPL_ERR_NOBUFS;
    }
    sem->state = VPL_SYNCH_STATE_GOOD;
    return VPL_OK;
}

extern "C" int VPLSem_Destroy(VPLSem_t* sem)
{
    if (!semUsable(sem)) {
        return VPL_ERR_INVALID;
    }
    int rcCond = pthread_cond_destroy(&sem->pthCond);
    int rcMutex = pthread_mutex_destroy(&sem->pthMutex);
    sem->state = VPL_SYNCH_STATE_DESTROYED;
    return (rcCond != 0 || rcMutex != 0) ? VPL_ERR_FAIL : VPL_OK;
}

extern "C" int VPLSem_Post(VPLSem_t* sem)
{
    if (!semUsable(sem)) {
        return VPL_ERR_INVALID;
    }
    if (pthread_mutex_lock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    int rv = VPL_OK;
    if (sem->count == sem->maxCount) {
        rv = VPL_ERR_MAX;
    } else {
        sem->count++;
        if (sem->waiters > 0 && pthread_cond_signal(&sem->pthCond) != 0) {
            rv = VPL_ERR_FAIL;
        }
    }
    if (pthread_mutex_unlock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    return rv;
}

// The wait loop of VPLSem_Wait and VPLSem_TimedWait; deadline null waits
// without limit.
static int semWait(VPLSem_t* sem, const struct timespec* deadline)
{
    if (pthread_mutex_lock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    int rv = VPL_OK;
    while (sem->count == 0) {
        sem->waiters++;
        int rc = (deadline == NULL)
                     ? pthread_cond_wait(&sem->pthCond, &sem->pthMutex)
                     : pthread_cond_timedwait(&sem->pthCond, &sem->pthMutex, deadline);
        sem->waiters--;
        if (rc != 0) {
            rv = (rc == ETIMEDOUT) ? VPL_ERR_TIMEOUT : VPL_ERR_FAIL;
            break;
        }
    }
    if (rv == VPL_OK) {
        sem->count--;
    }
    if (pthread_mutex_unlock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    return rv;
}

extern "C" int VPLSem_Wait(VPLSem_t* sem)
{
    if (!semUsable(sem)) {
        return VPL_ERR_INVALID;
    }
    return semWait(sem, NULL);
}

extern "C" int VPLSem_TimedWait(VPLSem_t* sem, VPLTime_t timeout)
{
    if (!semUsable(sem)) {
        return VPL_ERR_INVALID;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return VPL_ERR_FAIL;
    }
    struct timespec deadline;
    privTimeoutToTimespec(&now, timeout, &deadline);
    return semWait(sem, &deadline);
}

extern "C" int VPLSem_TryWait(VPLSem_t* sem)
{
    if (!semUsable(sem)) {
        return VPL_ERR_INVALID;
    }
    if (pthread_mutex_lock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    int rv = VPL_OK;
    if (sem->count > 0) {
        sem->count--;
    } else {
        rv = VPL_ERR_AGAIN;
    }
    if (pthread_mutex_unlock(&sem->pthMutex) != 0) {
        return VPL_ERR_FAIL;
    }
    return rv;
}
