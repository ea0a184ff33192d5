// Threads: creation with portable attributes and a ten-step priority scale,
// joinable and detachable threads, priority and affinity of the calling
// thread, and the sleep.
#define VPL_THIS_UNIT "vpl/posix_src/vpl__th"
#include "vpl_internal.h"
#include "vpl_th.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Zero is handed back for a thread started detached: VPLThread_Create stores it instead of the
// real id, since such a thread cannot be joined.
extern "C" const VPLThread_t VPLTHREAD_INVALID = 0;

// AttrInit copies this, and creators that pass null attributes use it; createThread replaces
// priority -1 with the creator's level.
extern "C" const VPLThread_attr_t vplThread__default_attrs = {
    2 * 1024 * 1024,  // stackSize
    0,                // createDetached
    -1,               // priority: the creator's
    {0, 0, 0},
};

namespace {

// The affinity mask covers this many processors.
const int kMaxCpus = 1024;

// The calling thread's kernel id, asked of the kernel once per thread (every
// log line carries it). A forked child's only thread is the one that called
// fork, with that thread's cache but an id of its own: the child handler
// clears the cache. It is registered before any thread fills its cache.
thread_local pid_t tl_kernelTid = 0;
pthread_once_t kernelTidOnce = PTHREAD_ONCE_INIT;

// Runs only in a forked child; with the cache back at zero, the child's next kernelTid() call asks
// the kernel for its own id.
void clearKernelTidInChild()
{
    tl_kernelTid = 0;
}

void registerKernelTidForkHandler()
{
    pthread_atfork(NULL, NULL, clearKernelTidInChild);
}

// Zero in the cache means not yet asked; after that, each call is one thread-local read with no
// system call.
pid_t kernelTid()
{
    pid_t tid = tl_kernelTid;
    if (tid == 0) {
        pthread_once(&kernelTidOnce, registerKernelTidForkHandler);
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        tl_kernelTid = tid;
    }
    return tid;
}

}  // namespace

// ---- attributes ----

extern "C" int VPLThread_AttrInit(VPLThread_attr_t* attrs)
{
    if (attrs == NULL) {
        return VPL_ERR_INVALID;
    }
    *attrs = vplThread__default_attrs;
    return VPL_OK;
}

extern "C" int VPLThread_AttrDestroy(VPLThread_attr_t* attrs)
{
    if (attrs == NULL) {
        return VPL_ERR_INVALID;
    }
    memset(attrs, 0, sizeof(*attrs));
    return VPL_OK;
}

extern "C" int VPLThread_AttrSetStackSize(VPLThread_attr_t* attrs, uint32_t stackSize)
{
    if (attrs == NULL) {
        return VPL_ERR_INVALID;
    }
    attrs->stackSize = stackSize;
    return VPL_OK;
}

extern "C" int VPLThread_AttrGetStackSize(const VPLThread_attr_t* attrs, uint32_t* stackSize)
{
    if (attrs == NULL || stackSize == NULL) {
        return VPL_ERR_INVALID;
    }
    *stackSize = attrs->stackSize;
    return VPL_OK;
}

extern "C" int VPLThread_AttrSetPriority(VPLThread_attr_t* attrs, int32_t priority)
{
    if (attrs == NULL) {
        return VPL_ERR_INVALID;
    }
    // Stored as given; the range is checked only when the value is mapped at thread start, where
    // -1 means the creator's level.
    attrs->priority = priority;
    return VPL_OK;
}

extern "C" int VPLThread_AttrGetPriority(const VPLThread_attr_t* attrs, int32_t* priority)
{
    if (attrs == NULL || priority == NULL) {
        return VPL_ERR_INVALID;
    }
    *priority = attrs->priority;
    return VPL_OK;
}

extern "C" int VPLThread_AttrSetDetachState(VPLThread_attr_t* attrs, int32_t createDetached)
{
    if (attrs == NULL) {
        return VPL_ERR_INVALID;
    }
    attrs->createDetached = createDetached;
    return VPL_OK;
}

extern "C" int VPLThread_AttrGetDetachState(const VPLThread_attr_t* attrs, int32_t* createDetached)
{
    if (attrs == NULL || createDetached == NULL) {
        return VPL_ERR_INVALID;
    }
    *createDetached = attrs->createDetached;
    return VPL_OK;
}

// ---- priority mapping ----

extern "C" int VPLThread_MapPrioToNativePrio(int* policy, int* nativePrio, int priority)
{
    // Level 0 selects the ordinary time-shared policy with native priority 0; every other value
    // selects round-robin.
    if (priority == 0) {
        *policy = SCHED_OTHER;
        *nativePrio = 0;
        return VPL_OK;
    }
    *policy = SCHED_RR;
    if (priority >= 1 && priority <= VPL_PRIO_MAX) {
        *nativePrio = static_cast<int>(priority / 9.0 * 98.0) + 1;
        return VPL_OK;
    }
    *nativePrio = -1;
    return VPL_ERR_INVALID;
}

extern "C" void VPLThread_MapAttrsToNativeAttrs(pthread_attr_t* nativeAttrs,
                                                const VPLThread_attr_t* attrs)
{
    // Only a detached request touches the detach state; otherwise the platform default applies.
    if (attrs->createDetached) {
        pthread_attr_setdetachstate(nativeAttrs, PTHREAD_CREATE_DETACHED);
    }
    int policy;
    int nativePrio;
    // An out-of-range priority maps to SCHED_RR with -1, which the platform
    // refuses when the thread is started.
    (void)VPLThread_MapPrioToNativePrio(&policy, &nativePrio, attrs->priority);
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    param.sched_priority = nativePrio;
    pthread_attr_setschedpolicy(nativeAttrs, policy);
    pthread_attr_setschedparam(nativeAttrs, &param);
    // The new thread takes the mapped policy and priority, not its creator's.
    pthread_attr_setinheritsched(nativeAttrs, PTHREAD_EXPLICIT_SCHED);
}

// ---- creation ----

// Starts one thread; *created gets its identifier on success.
static int createThread(pthread_t* created, VPLThread_fn_t startRoutine, void* arg,
                        VPLThread_attr_t attrs)
{
    // The by-value copy takes the creator's current level, so the caller's attributes keep -1.
    if (attrs.priority == -1) {
        attrs.priority = VPLThread_GetSchedPriority();
    }
    pthread_attr_t nativeAttrs;
    int rc = pthread_attr_init(&nativeAttrs);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    VPLThread_MapAttrsToNativeAttrs(&nativeAttrs, &attrs);

    size_t stackSize = 0;
    pthread_attr_getstacksize(&nativeAttrs, &stackSize);
    VPL_REPORT(VPL_REPORT_INFO, "Creating thread with stack size = %u",
               static_cast<unsigned>(stackSize));

    rc = pthread_create(created, &nativeAttrs, startRoutine, arg);
    // Destroyed on both outcomes; a started thread does not depend on the attribute object
    // afterwards.
    pthread_attr_destroy(&nativeAttrs);
    return VPLError_priv_Xlat(rc);
}

extern "C" int VPLThread_Create(VPLThread_t* thread, VPLThread_fn_t startRoutine, void* arg,
                                const VPLThread_attr_t* attrs)
{
    // Defaults stand in for null attributes; a local copy lets createThread change the priority
    // without writing to the caller's struct.
    VPLThread_attr_t a = vplThread__default_attrs;
    if (attrs != NULL) {
        a = *attrs;
    }
    if (thread == NULL || startRoutine == NULL) {
        return VPL_ERR_INVALID;
    }
    pthread_t created = 0;
    int rv = createThread(&created, startRoutine, arg, a);
    if (rv == VPL_OK) {
        *thread = a.createDetached ? VPLTHREAD_INVALID : created;
    }
    return rv;
}

extern "C" int VPLThread_Join(VPLThread_t* thread, void** result)
{
    if (thread == NULL) {
        return VPL_ERR_INVALID;
    }
    // A thread joining itself could never return, so this is refused with a deadlock code before
    // the platform is asked.
    if (pthread_equal(*thread, pthread_self())) {
        return VPL_ERR_DEADLK;
    }
    int rc = pthread_join(*thread, result);
    return VPLError_priv_Xlat(rc);
}

extern "C" void VPLThread_Exit(void* result)
{
    pthread_exit(result);
}

extern "C" VPLThread_t VPLThread_Self(void)
{
    return pthread_self();
}

extern "C" int VPLThread_Equal(const VPLThread_t* a, const VPLThread_t* b)
{
    if (a == NULL || b == NULL) {
        return VPL_ERR_INVALID;
    }
    return *a == *b ? 1 : 0;
}

extern "C" int VPLThread_Yield(void)
{
    return sched_yield();
}

// ---- priority of the calling thread ----

extern "C" int VPLThread_GetSchedPriority(void)
{
    int policy = 0;
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    int rc = pthread_getschedparam(pthread_self(), &policy, &param);
    if (rc != 0) {
        VPL_REPORT(VPL_REPORT_WARNING, "pthread_getschedparam failed with %d", rc);
        return VPLError_priv_Xlat(rc);
    }
    int native = param.sched_priority;
    // Level 0 means the time-shared policy at native 0; any other policy reporting 0, or a value
    // above 99, falls to the invalid branch below.
    if (policy == SCHED_OTHER && native == 0) {
        return 0;
    }
    if (native <= 0 || native > 99) {
        return VPL_ERR_INVALID;
    }
    // The forward mapping gives 11, 22, ..., 99: each is the top of the band
    // of native priorities that maps back to its level, so p -> native -> p.
    int prio = ((native - 1) * 9 + 97) / 98;
    // Only native 1 computes to 0 (97/98) and is raised to level 1; native 12 gives (99 + 97)/98 =
    // 2, and native 99 gives 979/98 = 9.
    return prio < 1 ? 1 : prio;
}

extern "C" int VPLThread_SetSchedPriority(int priority)
{
    // The unsigned cast turns negative levels into huge values, so one comparison rejects them
    // along with levels above VPL_PRIO_MAX.
    if (static_cast<unsigned>(priority) > VPL_PRIO_MAX) {
        return VPL_ERR_INVALID;
    }
    int policy;
    int nativePrio;
    VPLThread_MapPrioToNativePrio(&policy, &nativePrio, priority);
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    param.sched_priority = nativePrio;
    int rc = pthread_setschedparam(pthread_self(), policy, &param);
    if (rc != 0) {
        // Scratch space for the message; VPL_strerror_errno may return this buffer or a static
        // string.
        char buf[128];
        VPL_REPORT(VPL_REPORT_WARNING,
                   "pthread_setschedparam(policy=%d, prio=%d) failed with %d: %s", policy,
                   nativePrio, rc, VPL_strerror_errno(rc, buf, sizeof(buf)));
        return VPLError_priv_Xlat(rc);
    }
    return VPL_OK;
}

// ---- processor affinity of the calling thread ----

extern "C" int VPLThread_GetMaxValidCpuId(void)
{
    // Counts configured processors, not online ones, minus one; a failing sysconf (-1) gives -2.
    return static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)) - 1;
}

extern "C" int VPLThread_SetAffinity(int cpu)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // -1 asks for every configured processor, capped at the mask's kMaxCpus entries.
    if (cpu == -1) {
        int maxCpu = VPLThread_GetMaxValidCpuId();
        for (int i = 0; i <= maxCpu && i < kMaxCpus; i++) {
            CPU_SET(i, &mask);
        }
    } else if (cpu >= 0 && cpu < kMaxCpus) {
        CPU_SET(cpu, &mask);
    }
    // Any other value leaves the mask empty, which the system refuses.
    if (sched_setaffinity(kernelTid(), sizeof(mask), &mask) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    return VPL_OK;
}

// Returns the one processor the calling thread is pinned to, or -1 when the mask holds several or
// none: with 0 and 3 set, the loop meets 3 while found is 0.
extern "C" int VPLThread_GetAffinity(void)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(kernelTid(), sizeof(mask), &mask) != 0) {
        return VPLError_priv_Xlat(errno);
    }
    int maxCpu = VPLThread_GetMaxValidCpuId();
    if (maxCpu < 0) {
        return -1;
    }
    int found = -1;
    for (int i = 0; i <= maxCpu && i < kMaxCpus; i++) {
        if (CPU_ISSET(i, &mask)) {
            if (found >= 0) {
                return -1;
            }
            found = i;
        }
    }
    return found;
}

// ---- detachable threads ----

extern "C" int VPLDetachableThread_Create(VPLDetachableThreadHandle_t* handle,
                                          VPLThread_fn_t startRoutine, void* arg,
                                          const VPLThread_attr_t* attrs)
{
    VPLThread_attr_t a = vplThread__default_attrs;
    if (attrs != NULL) {
        a = *attrs;
    }
    if (startRoutine == NULL) {
        return VPL_ERR_INVALID;
    }
    // The handle is cleared before the thread starts, so after a failed or detached start it holds
    // 0 and Join or Detach report NOT_JOINABLE.
    if (handle != NULL) {
        handle->thread = 0;
    } else if (!a.createDetached) {
        // Nobody could ever join or detach it.
        return VPL_ERR_INVALID;
    }
    pthread_t created = 0;
    int rv = createThread(&created, startRoutine, arg, a);
    if (rv == VPL_OK && handle != NULL && !a.createDetached) {
        handle->thread = created;
    }
    return rv;
}

extern "C" int VPLDetachableThread_Join(VPLDetachableThreadHandle_t* handle)
{
    if (handle == NULL) {
        return VPL_ERR_INVALID;
    }
    // Zero marks a handle with no joinable thread: never started, started detached, already joined
    // or already detached.
    if (handle->thread == 0) {
        return VPL_ERR_NOT_JOINABLE;
    }
    if (pthread_equal(handle->thread, pthread_self())) {
        return VPL_ERR_DEADLK;
    }
    int rc = pthread_join(handle->thread, NULL);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    // Cleared only after a successful join, so a second Join or a Detach is refused rather than
    // reusing a finished thread's id; a failed join leaves the handle as it was.
    handle->thread = 0;
    return VPL_OK;
}

extern "C" int VPLDetachableThread_Detach(VPLDetachableThreadHandle_t* handle)
{
    if (handle == NULL) {
        return VPL_ERR_INVALID;
    }
    if (handle->thread == 0) {
        return VPL_ERR_NOT_JOINABLE;
    }
    int rc = pthread_detach(handle->thread);
    if (rc != 0) {
        return VPLError_priv_Xlat(rc);
    }
    handle->thread = 0;
    return VPL_OK;
}

extern "C" int64_t VPLDetachableThread_Self(void)
{
    // Gives the kernel's thread id, the value kernelTid() caches, rather than the platform thread
    // handle.
    return static_cast<int64_t>(kernelTid());
}

// ---- sleep ----

extern "C" int VPLThread_Sleep(VPLTime_t duration)
{
    // Returns the platform's 0 or -1 with errno, not a layer code; a zero duration only yields the
    // processor.
    if (duration == 0) {
        return sched_yield();
    }
    // Duration is in microseconds: 2,500,000 gives 2 s and 500,000 * 1000 = 500,000,000 ns.
    VPLTime_t sec = duration / 1000000u;
    // The target's time_t is 32 bits: a longer sleep is refused there, and so
    // it is here on every build.
    if (sec > static_cast<VPLTime_t>(INT32_MAX)) {
        errno = EINVAL;
        return -1;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>((duration % 1000000u) * 1000u);
    // If a signal interrupts the sleep, nanosleep returns -1 with EINTR; the time left is not
    // reported because the second argument is null.
    return nanosleep(&ts, NULL);
}

// Runs call with SIGPIPE blocked, so a write to a closed pipe or socket fails with EPIPE instead
// of raising the signal; returns call's result with its errno.
long VPLThread_CallWithoutBrokenPipeSignal(long (*call)(void* ctx), void* ctx)
{
    sigset_t pipeSet, oldSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigpending(&pending);
    // A SIGPIPE already pending before the call is not the call's own and is left to be delivered
    // when the mask is restored.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const long n = call(ctx);
    const int err = errno;

    // A failure with EPIPE means the call raised its own SIGPIPE; it is consumed with a zero
    // time-out so unblocking does not deliver it, retrying only on EINTR.
    if (n < 0 && err == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, NULL, &zero) < 0 && errno == EINTR) {
        }
    }
    // The old mask comes back before errno is restored, since the mask and wait calls may
    // overwrite errno.
    pthread_sigmask(SIG_SETMASK, &oldSet, NULL);
    errno = err;
    return n;
}
