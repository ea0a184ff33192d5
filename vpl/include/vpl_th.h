/*
 * Threads and synchronisation: thread creation with portable attributes and
 * a ten-step priority scale, joinable and detachable threads, scheduling
 * priority and affinity of the calling thread, once-controls, a mutex that
 * its holder may lock again, a condition variable that works with it, a
 * counting semaphore with a maximum and a reader-writer lock.
 *
 * Calls return 0, a value where one is due, or a negative VPL_ERR_* code;
 * a required pointer that is null gives VPL_ERR_INVALID.
 */
#ifndef VPL_TH_H
#define VPL_TH_H

#include <pthread.h>
#include <stdint.h>

#include "vpl_error.h"
#include "vpl_time.h"
#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- threads ---- */

typedef pthread_t VPLThread_t;

/* The handle of no thread (value 0). */
extern const VPLThread_t VPLTHREAD_INVALID;

/* A thread's start routine. */
typedef void* (*VPLThread_fn_t)(void* arg);

/* Lowest and highest priority of the layer's scale: 0 is time-sharing,
 * 1 to 9 are real-time round-robin levels; -1 in the attributes means the
 * creating thread's priority. */
#define VPL_PRIO_MIN 0
#define VPL_PRIO_MAX 9

typedef struct VPLThread_attr__t {
    uint32_t stackSize;     /* bytes; default 2 MiB */
    int32_t createDetached; /* nonzero: starts detached, cannot be joined */
    int32_t priority;       /* 0 to 9, or -1 for the creator's priority */
    uint32_t reserved[3];
} VPLThread_attr_t;

int VPLThread_AttrInit(VPLThread_attr_t* attrs);
int VPLThread_AttrDestroy(VPLThread_attr_t* attrs);
int VPLThread_AttrSetStackSize(VPLThread_attr_t* attrs, uint32_t stackSize);
int VPLThread_AttrGetStackSize(const VPLThread_attr_t* attrs, uint32_t* stackSize);
int VPLThread_AttrSetPriority(VPLThread_attr_t* attrs, int32_t priority);
int VPLThread_AttrGetPriority(const VPLThread_attr_t* attrs, int32_t* priority);
int VPLThread_AttrSetDetachState(VPLThread_attr_t* attrs, int32_t createDetached);
int VPLThread_AttrGetDetachState(const VPLThread_attr_t* attrs, int32_t* createDetached);

/* Starts a thread; the handle gets VPLTHREAD_INVALID when it starts detached. */
int VPLThread_Create(VPLThread_t* thread, VPLThread_fn_t startRoutine, void* arg,
                     const VPLThread_attr_t* attrs);
/* VPL_ERR_DEADLK for the calling thread itself. */
int VPLThread_Join(VPLThread_t* thread, void** result);
void VPLThread_Exit(void* result) __attribute__((noreturn));
VPLThread_t VPLThread_Self(void);
/* 1 when equal; VPL_ERR_INVALID for a null pointer. */
int VPLThread_Equal(const VPLThread_t* a, const VPLThread_t* b);
int VPLThread_Yield(void);

int VPLThread_GetSchedPriority(void);
int VPLThread_SetSchedPriority(int priority);

int VPLThread_GetMaxValidCpuId(void);
int VPLThread_GetAffinity(void);
int VPLThread_SetAffinity(int cpu);

/* See vpl_time.h. */
int VPLThread_Sleep(VPLTime_t duration);

/* A thread that may be joined or detached exactly once through its handle;
 * the handle is 0 for a thread created detached or already joined/detached. */
typedef struct VPLDetachableThreadHandle__t {
    VPLThread_t thread;
} VPLDetachableThreadHandle_t;

int VPLDetachableThread_Create(VPLDetachableThreadHandle_t* handle, VPLThread_fn_t startRoutine,
                               void* arg, const VPLThread_attr_t* attrs);
/* VPL_ERR_NOT_JOINABLE for a 0 handle, VPL_ERR_DEADLK for the calling thread. */
int VPLDetachableThread_Join(VPLDetachableThreadHandle_t* handle);
int VPLDetachableThread_Detach(VPLDetachableThreadHandle_t* handle);
/* The kernel thread id of the calling thread. */
int64_t VPLDetachableThread_Self(void);

/* ---- once-control ---- */

/* Starts as zero (static initialisation). */
typedef pthread_once_t VPLThread_once_t;
#define VPLTHREAD_ONCE_INIT PTHREAD_ONCE_INIT

/* Runs initRoutine exactly once per control; later and concurrent callers
 * return after it has finished. */
int VPLThread_Once(VPLThread_once_t* onceControl, void (*initRoutine)(void));

/* ---- locks ---- */

/* state of an initialised mutex, condition variable or semaphore */
#define VPL_SYNCH_STATE_GOOD 0x476F6F64u
/* state after a successful destroy */
#define VPL_SYNCH_STATE_DESTROYED 0xDEADBEEFu

/* A mutex that its holder may lock again; recursion is kept by the layer. */
typedef struct VPLMutex__t {
    pthread_mutex_t pthMutex;
    pthread_t owner; /* 0 when free */
    int32_t count;   /* depth of the holder's nested locks */
    uint32_t state;
} VPLMutex_t;

int VPLMutex_Init(VPLMutex_t* mutex);
int VPLMutex_Destroy(VPLMutex_t* mutex);
int VPLMutex_Lock(VPLMutex_t* mutex);
/* VPL_ERR_BUSY when another thread holds it. */
int VPLMutex_TryLock(VPLMutex_t* mutex);
/* VPL_ERR_PERM when the caller does not hold it. */
int VPLMutex_Unlock(VPLMutex_t* mutex);
int VPLMutex_Locked(const VPLMutex_t* mutex);
int VPLMutex_LockedSelf(const VPLMutex_t* mutex);

typedef struct VPLCond__t {
    pthread_cond_t pthCond;
    uint32_t state;
} VPLCond_t;

int VPLCond_Init(VPLCond_t* cond);
int VPLCond_Destroy(VPLCond_t* cond);
int VPLCond_Signal(VPLCond_t* cond);
int VPLCond_Broadcast(VPLCond_t* cond);
/* 0 when signalled, VPL_ERR_TIMEOUT after the time-out; the mutex (held by
 * the caller at any depth) is released during the wait and held again at the
 * same depth afterwards. */
int VPLCond_TimedWait(VPLCond_t* cond, VPLMutex_t* mutex, VPLTime_t timeout);

typedef struct VPLSem__t {
    uint32_t count;
    uint32_t maxCount;
    uint32_t waiters;
    pthread_mutex_t pthMutex;
    pthread_cond_t pthCond;
    uint32_t state;
} VPLSem_t;

int VPLSem_Init(VPLSem_t* sem, uint32_t maxCount, uint32_t value);
int VPLSem_Destroy(VPLSem_t* sem);
int VPLSem_Post(VPLSem_t* sem);
int VPLSem_Wait(VPLSem_t* sem);
int VPLSem_TryWait(VPLSem_t* sem);
int VPLSem_TimedWait(VPLSem_t* sem, VPLTime_t timeout);

typedef pthread_rwlock_t VPLSlimRWLock_t;

int VPLSlimRWLock_Init(VPLSlimRWLock_t* lock);
int VPLSlimRWLock_Destroy(VPLSlimRWLock_t* lock);
int VPLSlimRWLock_LockRead(VPLSlimRWLock_t* lock);
int VPLSlimRWLock_LockWrite(VPLSlimRWLock_t* lock);
int VPLSlimRWLock_UnlockRead(VPLSlimRWLock_t* lock);
int VPLSlimRWLock_UnlockWrite(VPLSlimRWLock_t* lock);

/// Runs call(ctx) with the broken-pipe signal blocked in the calling thread,
/// for writes that have no MSG_NOSIGNAL (write on a pipe, sendfile): a reader
/// that has gone gives EPIPE instead of ending the process. A signal that the
/// call raised is taken off again; one already pending before stays pending;
/// the process-wide disposition is left alone. Returns what call returned,
/// with errno as call left it.
long VPLThread_CallWithoutBrokenPipeSignal(long (*call)(void* ctx), void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* VPL_TH_H */
