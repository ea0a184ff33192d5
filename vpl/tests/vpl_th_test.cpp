// Threads, mutexes, condition variables, semaphores, once-controls.
#include "vpl_th.h"
#include "vpl_internal.h"

#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs fn on a plain platform thread and waits for it.
template <typename F>
void onOtherThread(F fn)
{
    struct Box {
        F* f;
        static void* run(void* p)
        {
            (*static_cast<Box*>(p)->f)();
            return NULL;
        }
    } box{&fn};
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, NULL, &Box::run, &box), 0);
    pthread_join(t, NULL);
}

}  // namespace

// ---- mutex ----

TEST(VplMutexTest, DepthAndNonOwnerUnlock)
{
    // VPLMutex_t is recursive, and `count` records the nesting depth. The test reads `count` and
    // `owner` directly to check what each call leaves behind.
    VPLMutex_t m;
    ASSERT_EQ(VPLMutex_Init(&m), 0);
    EXPECT_EQ(VPLMutex_Locked(&m), 0);
    // Three nested locks from one thread must all succeed and give depth 3.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(VPLMutex_Lock(&m), 0);
    }
    EXPECT_EQ(m.count, 3);
    EXPECT_EQ(VPLMutex_LockedSelf(&m), 1);

    // Another thread may neither unlock it nor take it, and changes nothing.
    onOtherThread([&] {
        // A foreign unlock is refused with VPL_ERR_PERM. The foreign TryLock reports VPL_ERR_BUSY
        // instead of nesting, because only the owner may recurse.
        EXPECT_EQ(VPLMutex_Unlock(&m), VPL_ERR_PERM);
        EXPECT_EQ(VPLMutex_TryLock(&m), VPL_ERR_BUSY);
        EXPECT_EQ(VPLMutex_Locked(&m), 1);
        EXPECT_EQ(VPLMutex_LockedSelf(&m), 0);
    });
    // The refused foreign calls must leave the depth and owner exactly as they were.
    EXPECT_EQ(m.count, 3);
    EXPECT_TRUE(pthread_equal(m.owner, pthread_self()));

    // Each unlock removes one level. The mutex stays locked until the depth falls from 3 to 0, and
    // an unlock with no owner is refused.
    EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    EXPECT_EQ(VPLMutex_Locked(&m), 1);
    EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    EXPECT_EQ(VPLMutex_Locked(&m), 0);
    EXPECT_EQ(VPLMutex_Unlock(&m), VPL_ERR_PERM);

    // Released for real: another thread can take it now.
    onOtherThread([&] {
        EXPECT_EQ(VPLMutex_TryLock(&m), 0);
        EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    });
    EXPECT_EQ(VPLMutex_Destroy(&m), 0);
}

// Each of the 8 threads runs 2000 rounds on one shared mutex and one counter.
TEST(VplMutexTest, EightThreadsContend)
{
    // Each thread asks whether it holds the mutex (reading owner without the
    // lock) while others take and release it; nested holds, a try-lock and a
    // foreign unlock mix in. Built with ThreadSanitizer this also shows that
    // the unlocked reads of owner do not race with the holder's writes.
    const int kThreads = 8;
    const int kRounds = 2000;
    struct Shared {
        VPLMutex_t m;
        long counter;
        std::atomic<int> failures;
    } shared;
    ASSERT_EQ(VPLMutex_Init(&shared.m), 0);
    shared.counter = 0;
    shared.failures = 0;

    // The lambda captures nothing, so it converts to the plain function pointer pthread_create
    // needs. kRounds is a constant and can be used without capture.
    auto work = [](void* p) -> void* {
        Shared* s = static_cast<Shared*>(p);
        for (int i = 0; i < kRounds; i++) {
            // At the top of a round the thread holds nothing. So LockedSelf must read 0 and its
            // unlock must be refused, even while another thread holds the mutex.
            bool ok = VPLMutex_LockedSelf(&s->m) == 0 && VPLMutex_Unlock(&s->m) == VPL_ERR_PERM;
            // One round in three blocks in Lock. The others try first and fall back to Lock when
            // TryLock finds the mutex busy.
            ok = ok && (i % 3 == 0 ? VPLMutex_Lock(&s->m) == 0
                                   : VPLMutex_TryLock(&s->m) == 0 || VPLMutex_Lock(&s->m) == 0);
            // A second Lock nests to depth 2. From here on both the owner view and the global view
            // must say locked.
            ok = ok && VPLMutex_Lock(&s->m) == 0 && VPLMutex_LockedSelf(&s->m) == 1 &&
                 VPLMutex_Locked(&s->m) == 1;
            // The counter is a plain long guarded only by the mutex. A final total of 8 × 2000 =
            // 16000 shows no two threads were inside together.
            long before = s->counter;
            s->counter = before + 1;
            // Dropping to depth 1 keeps ownership; only the second unlock releases it.
            ok = ok && VPLMutex_Unlock(&s->m) == 0 && VPLMutex_LockedSelf(&s->m) == 1;
            ok = ok && VPLMutex_Unlock(&s->m) == 0 && VPLMutex_LockedSelf(&s->m) == 0;
            if (!ok) {
                // Failures are atomic because all 8 threads report into them concurrently.
                s->failures++;
            }
            (void)VPLMutex_Locked(&s->m);  // a snapshot taken while others hold it
        }
        return NULL;
    };
    std::vector<pthread_t> threads(kThreads);
    for (pthread_t& t : threads) {
        ASSERT_EQ(pthread_create(&t, NULL, work, &shared), 0);
    }
    for (pthread_t& t : threads) {
        pthread_join(t, NULL);
    }
    EXPECT_EQ(shared.failures.load(), 0);
    // The cast keeps the product in long before comparing with counter.
    EXPECT_EQ(shared.counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(VPLMutex_Locked(&shared.m), 0);
    EXPECT_EQ(VPLMutex_Destroy(&shared.m), 0);
}

TEST(VplMutexTest, RefusedUnlessInitialised)
{
    // An all-zero record has never been through Init, so every call must treat it as unusable.
    VPLMutex_t zero;
    memset(&zero, 0, sizeof(zero));
    VPLMutex_t destroyed;
    ASSERT_EQ(VPLMutex_Init(&destroyed), 0);
    ASSERT_EQ(VPLMutex_Destroy(&destroyed), 0);
    // Destroy marks the record with a distinct state instead of leaving it looking fresh, and
    // later calls test that state.
    EXPECT_EQ(destroyed.state, VPL_SYNCH_STATE_DESTROYED);

    // A zeroed record, a destroyed record and a null pointer must each be refused with
    // VPL_ERR_INVALID by all four operations.
    for (VPLMutex_t* m : {&zero, &destroyed, static_cast<VPLMutex_t*>(NULL)}) {
        EXPECT_EQ(VPLMutex_Lock(m), VPL_ERR_INVALID);
        EXPECT_EQ(VPLMutex_TryLock(m), VPL_ERR_INVALID);
        EXPECT_EQ(VPLMutex_Unlock(m), VPL_ERR_INVALID);
        EXPECT_EQ(VPLMutex_Destroy(m), VPL_ERR_INVALID);
    }
    EXPECT_EQ(VPLMutex_Init(NULL), VPL_ERR_INVALID);
    // The two query calls do not report an error here; on these records they simply answer "not
    // locked" with 0.
    EXPECT_EQ(VPLMutex_Locked(&zero), 0);
    EXPECT_EQ(VPLMutex_LockedSelf(&destroyed), 0);
}

// ---- condition variable ----

TEST(VplCondTest, TimedWaitKeepsTheDepth)
{
    VPLMutex_t m;
    VPLCond_t c;
    ASSERT_EQ(VPLMutex_Init(&m), 0);
    ASSERT_EQ(VPLCond_Init(&c), 0);
    ASSERT_EQ(VPLMutex_Lock(&m), 0);
    // The mutex is held to depth 2 so the test can check that a wait releases and restores the
    // whole nesting, not one level.
    ASSERT_EQ(VPLMutex_Lock(&m), 0);

    // Time-out path.
    EXPECT_EQ(VPLCond_TimedWait(&c, &m, 20000), VPL_ERR_TIMEOUT);
    // The wait times out after 20000 µs, and the depth and owner must come back unchanged.
    EXPECT_EQ(m.count, 2);
    EXPECT_TRUE(pthread_equal(m.owner, pthread_self()));

    // Signalled path: the waiter's mutex looks free to the signaller.
    std::atomic<bool> sawFree{false};
    struct Ctx {
        VPLMutex_t* m;
        VPLCond_t* c;
        std::atomic<bool>* sawFree;
    } ctx{&m, &c, &sawFree};
    VPLThread_t t;
    ASSERT_EQ(VPLThread_Create(
                  &t,
                  [](void* p) -> void* {
                      Ctx* x = static_cast<Ctx*>(p);
                      // The signaller can lock m only if the waiter's nested depth-2 hold was
                      // fully released for the wait.
                      EXPECT_EQ(VPLMutex_Lock(x->m), 0);
                      *x->sawFree = true;
                      EXPECT_EQ(VPLCond_Signal(x->c), 0);
                      EXPECT_EQ(VPLMutex_Unlock(x->m), 0);
                      return NULL;
                  },
                  &ctx, NULL),
              0);
    int rc;
    // The loop absorbs spurious wake-ups: it waits again while the wait succeeded but the flag is
    // still unset. Every return, of either kind, must restore depth 2 and this thread as owner.
    do {
        rc = VPLCond_TimedWait(&c, &m, VPLTime_FromSec(10));
        EXPECT_EQ(m.count, 2);
        EXPECT_TRUE(pthread_equal(m.owner, pthread_self()));
    } while (rc == 0 && !sawFree);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(sawFree);
    EXPECT_EQ(VPLThread_Join(&t, NULL), 0);

    EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    EXPECT_EQ(VPLMutex_Unlock(&m), 0);
    EXPECT_EQ(VPLCond_Destroy(&c), 0);
    // A destroyed condition variable refuses Signal.
    EXPECT_EQ(VPLCond_Signal(&c), VPL_ERR_INVALID);
    // A destroyed mutex is refused before any wait.
    VPLCond_t c2;
    ASSERT_EQ(VPLCond_Init(&c2), 0);
    // m is destroyed before waiting on c2. With a timeout of 0, getting VPL_ERR_INVALID rather
    // than VPL_ERR_TIMEOUT shows the mutex is checked before any wait starts.
    EXPECT_EQ(VPLMutex_Destroy(&m), 0);
    EXPECT_EQ(VPLCond_TimedWait(&c2, &m, 0), VPL_ERR_INVALID);
    EXPECT_EQ(VPLCond_Destroy(&c2), 0);
}

// ---- semaphore ----

TEST(VplSemTest, Limits)
{
    VPLSem_t s;
    struct Row {
        uint32_t maxCount, value;
        int rc;
    };
    // Rejected rows: a start value above the maximum, and any maximum with the top bit set.
    // 0x7FFFFFFF is accepted both as maximum and as value, and so is a maximum of 0.
    const Row rows[] = {
        {2, 3, VPL_ERR_INVALID},
        {0x80000000u, 0, VPL_ERR_INVALID},
        {0xFFFFFFFFu, 0, VPL_ERR_INVALID},
        {0x7FFFFFFFu, 0x7FFFFFFFu, 0},
        {0, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(VPLSem_Init(&s, r.maxCount, r.value), r.rc) << r.maxCount << "/" << r.value;
        if (r.rc == 0) {
            EXPECT_EQ(VPLSem_Destroy(&s), 0);
        }
    }

    ASSERT_EQ(VPLSem_Init(&s, 1, 1), 0);
    // Posting when the count is already at its maximum of 1 fails with VPL_ERR_MAX and leaves the
    // count at 1.
    EXPECT_EQ(VPLSem_Post(&s), VPL_ERR_MAX);
    EXPECT_EQ(VPLSem_TryWait(&s), 0);
    // On an empty semaphore TryWait returns VPL_ERR_AGAIN rather than blocking.
    EXPECT_EQ(VPLSem_TryWait(&s), VPL_ERR_AGAIN);
    VPLTime_t start = VPLTime_GetTimeStamp();
    // A timeout of 0 fails at once, and 30000 µs fails soon after. The check below allows both of
    // them 2 s in total.
    EXPECT_EQ(VPLSem_TimedWait(&s, 0), VPL_ERR_TIMEOUT);
    EXPECT_EQ(VPLSem_TimedWait(&s, 30000), VPL_ERR_TIMEOUT);
    EXPECT_LT(VPLTime_GetTimeStamp() - start, 2000000u);
    EXPECT_EQ(VPLSem_Post(&s), 0);
    // With no limit the wait still returns at once, because the post just made the count 1.
    EXPECT_EQ(VPLSem_TimedWait(&s, VPL_TIMEOUT_NONE), 0);
    EXPECT_EQ(VPLSem_Destroy(&s), 0);
    EXPECT_EQ(VPLSem_Post(&s), VPL_ERR_INVALID);
    EXPECT_EQ(VPLSem_Wait(&s), VPL_ERR_INVALID);
}

TEST(VplSemTest, TwoWaitersBothWake)
{
    VPLSem_t s;
    ASSERT_EQ(VPLSem_Init(&s, 10, 0), 0);
    // The thread returns Wait's result cast to a pointer, so a result of 0 arrives at Join as
    // nullptr.
    auto waiter = [](void* p) -> void* {
        return reinterpret_cast<void*>(
            static_cast<intptr_t>(VPLSem_Wait(static_cast<VPLSem_t*>(p))));
    };
    VPLThread_t t1, t2;
    ASSERT_EQ(VPLThread_Create(&t1, waiter, &s, NULL), 0);
    ASSERT_EQ(VPLThread_Create(&t2, waiter, &s, NULL), 0);
    // Let both block before the two quick posts.
    for (int i = 0; i < 200; i++) {
        // The `waiters` count is read under the semaphore's own pthMutex. Polling stops after 200
        // × 5 ms = 1 s, and the posts then go ahead even if fewer than two threads are blocked.
        pthread_mutex_lock(&s.pthMutex);
        uint32_t w = s.waiters;
        pthread_mutex_unlock(&s.pthMutex);
        if (w == 2) {
            break;
        }
        usleep(5000);
    }
    // Two posts in quick succession must wake both blocked waiters, not one of them twice or only
    // one.
    EXPECT_EQ(VPLSem_Post(&s), 0);
    EXPECT_EQ(VPLSem_Post(&s), 0);
    void* r1;
    void* r2;
    EXPECT_EQ(VPLThread_Join(&t1, &r1), 0);
    EXPECT_EQ(VPLThread_Join(&t2, &r2), 0);
    EXPECT_EQ(r1, nullptr);
    EXPECT_EQ(r2, nullptr);
    // Both posts were consumed, one by each waiter.
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(VPLSem_Destroy(&s), 0);
}

// ---- threads ----

TEST(VplThreadTest, JoinAndDetach)
{
    // The body returns its argument, so the joined result identifies which thread ran.
    auto body = [](void* p) -> void* { return p; };
    int token;
    VPLThread_t t;
    ASSERT_EQ(VPLThread_Create(&t, body, &token, NULL), 0);
    void* result = NULL;
    EXPECT_EQ(VPLThread_Join(&t, &result), 0);
    EXPECT_EQ(result, &token);

    VPLThread_t self = VPLThread_Self();
    // Joining the calling thread is refused with VPL_ERR_DEADLK instead of hanging.
    EXPECT_EQ(VPLThread_Join(&self, NULL), VPL_ERR_DEADLK);
    VPLThread_t copy = self;
    EXPECT_EQ(VPLThread_Equal(&self, &copy), 1);
    EXPECT_EQ(VPLThread_Equal(&self, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLThread_Create(NULL, body, NULL, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLThread_Create(&t, NULL, NULL, NULL), VPL_ERR_INVALID);

    // Detached creation leaves the invalid handle.
    VPLThread_attr_t attrs;
    ASSERT_EQ(VPLThread_AttrInit(&attrs), 0);
    ASSERT_EQ(VPLThread_AttrSetDetachState(&attrs, 1), 0);
    // The handle is preset to a non-invalid value so the test can see detached creation overwrite
    // it.
    t = 12345;
    EXPECT_EQ(VPLThread_Create(&t, body, NULL, &attrs), 0);
    EXPECT_EQ(t, VPLTHREAD_INVALID);

    // A detachable handle is joined once.
    VPLDetachableThreadHandle_t h;
    ASSERT_EQ(VPLDetachableThread_Create(&h, body, NULL, NULL), 0);
    // A joinable handle holds a non-zero thread. Join clears it to 0, which makes a second Join or
    // a Detach report VPL_ERR_NOT_JOINABLE.
    EXPECT_NE(h.thread, 0u);
    EXPECT_EQ(VPLDetachableThread_Join(&h), 0);
    EXPECT_EQ(h.thread, 0u);
    EXPECT_EQ(VPLDetachableThread_Join(&h), VPL_ERR_NOT_JOINABLE);
    EXPECT_EQ(VPLDetachableThread_Detach(&h), VPL_ERR_NOT_JOINABLE);

    ASSERT_EQ(VPLDetachableThread_Create(&h, body, NULL, NULL), 0);
    // Detach clears the handle the same way Join does.
    EXPECT_EQ(VPLDetachableThread_Detach(&h), 0);
    EXPECT_EQ(h.thread, 0u);
    EXPECT_EQ(VPLDetachableThread_Join(&h), VPL_ERR_NOT_JOINABLE);

    // A handle built from the calling thread is refused on Join, like the plain thread handle.
    VPLDetachableThreadHandle_t selfHandle = {pthread_self()};
    EXPECT_EQ(VPLDetachableThread_Join(&selfHandle), VPL_ERR_DEADLK);

    // No handle: only a detached thread may be started.
    EXPECT_EQ(VPLDetachableThread_Create(NULL, body, NULL, NULL), VPL_ERR_INVALID);
    // Without a handle, creation succeeds only when the attributes ask for a detached thread.
    EXPECT_EQ(VPLDetachableThread_Create(NULL, body, NULL, &attrs), 0);
    // The handle is preset to 99 to show that detached creation writes 0 into it.
    h.thread = 99;
    EXPECT_EQ(VPLDetachableThread_Create(&h, body, NULL, &attrs), 0);
    EXPECT_EQ(h.thread, 0u);
    usleep(20000);  // let the detached threads finish before the process ends

    // Self returns the kernel thread id from gettid, not the pthread handle.
    EXPECT_EQ(VPLDetachableThread_Self(), static_cast<int64_t>(gettid()));
}

// The kernel thread id is kept per thread: a new thread and a forked child
// (whose only thread inherits the forking thread's copy) get their own.
TEST(VplThreadTest, KernelThreadIdPerThreadAndInForkedChild)
{
    const int64_t mine = VPLDetachableThread_Self();
    ASSERT_EQ(mine, static_cast<int64_t>(gettid()));
    // A repeated call on one thread gives the same id.
    EXPECT_EQ(VPLDetachableThread_Self(), mine);

    int64_t other = 0;
    int64_t otherKernel = -1;
    // The captures are written on the other thread and read here only after onOtherThread has
    // joined it.
    onOtherThread([&] {
        other = VPLDetachableThread_Self();
        otherKernel = gettid();
    });
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, mine);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child reports its ids through the pipe, because an EXPECT in the child would not reach
    // the parent's results. _exit skips the test framework's exit handlers.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        int64_t ids[2] = {VPLDetachableThread_Self(), static_cast<int64_t>(gettid())};
        _exit(write(fds[1], ids, sizeof(ids)) == (ssize_t)sizeof(ids) ? 0 : 1);
    }
    close(fds[1]);
    int64_t ids[2] = {0, 0};
    ssize_t n = read(fds[0], ids, sizeof(ids));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The read size is checked only after waitpid, so the child is reaped even if the read came up
    // short.
    ASSERT_EQ(n, (ssize_t)sizeof(ids));
    EXPECT_EQ(ids[0], ids[1]);
    // The forked child's only thread is its main thread, so its kernel id equals its pid. The id
    // must not be the parent's value copied across the fork.
    EXPECT_EQ(ids[1], static_cast<int64_t>(pid));
    EXPECT_NE(ids[0], mine);
    // The fork leaves the parent's own id unchanged.
    EXPECT_EQ(VPLDetachableThread_Self(), mine);
}

TEST(VplThreadTest, AttributesRoundTrip)
{
    VPLThread_attr_t a;
    ASSERT_EQ(VPLThread_AttrInit(&a), 0);
    uint32_t size = 0;
    int32_t prio = 0;
    int32_t detached = 7;
    EXPECT_EQ(VPLThread_AttrGetStackSize(&a, &size), 0);
    // Defaults are a 2 MiB stack, priority -1 and joinable (0).
    EXPECT_EQ(size, 2097152u);
    EXPECT_EQ(VPLThread_AttrGetPriority(&a, &prio), 0);
    EXPECT_EQ(prio, -1);
    EXPECT_EQ(VPLThread_AttrGetDetachState(&a, &detached), 0);
    EXPECT_EQ(detached, 0);
    EXPECT_EQ(VPLThread_AttrSetStackSize(&a, 65536), 0);
    EXPECT_EQ(VPLThread_AttrSetPriority(&a, 42), 0);
    EXPECT_EQ(VPLThread_AttrGetStackSize(&a, &size), 0);
    EXPECT_EQ(VPLThread_AttrGetPriority(&a, &prio), 0);
    EXPECT_EQ(size, 65536u);
    EXPECT_EQ(prio, 42);
    EXPECT_EQ(VPLThread_AttrGetPriority(&a, NULL), VPL_ERR_INVALID);
    EXPECT_EQ(VPLThread_AttrDestroy(&a), 0);
    // Destroy resets the stored stack size and priority to 0.
    EXPECT_EQ(a.stackSize, 0u);
    EXPECT_EQ(a.priority, 0);

    // A priority the platform refuses makes creation fail.
    VPLThread_attr_t bad;
    VPLThread_AttrInit(&bad);
    // Setting priority 10 is accepted here, but creation with it fails because 10 lies outside the
    // mapped range 0 to 9.
    VPLThread_AttrSetPriority(&bad, 10);
    VPLThread_t t;
    EXPECT_EQ(VPLThread_Create(
                  &t, [](void*) -> void* { return NULL; }, NULL, &bad),
              VPL_ERR_INVALID);
}

TEST(VplThreadTest, PriorityMapping)
{
    struct Row {
        int prio, rc, policy, native;
    };
    const Row rows[] = {
        {0, 0, SCHED_OTHER, 0},
        {1, 0, SCHED_RR, 11},
        {2, 0, SCHED_RR, 22},
        {3, 0, SCHED_RR, 33},
        {4, 0, SCHED_RR, 44},
        {5, 0, SCHED_RR, 55},
        {6, 0, SCHED_RR, 66},
        {7, 0, SCHED_RR, 77},
        {8, 0, SCHED_RR, 88},
        {9, 0, SCHED_RR, 99},
        {10, VPL_ERR_INVALID, SCHED_RR, -1},
        {-1, VPL_ERR_INVALID, SCHED_RR, -1},
    };
    for (const Row& r : rows) {
        // Outputs are preset to -5 so the test also sees what a refused level writes.
        int policy = -5, native = -5;
        // Level n from 1 to 9 maps to round-robin with native priority 11 × n; for example, level
        // 3 gives 33. Level 0 maps to the ordinary policy with native 0. Levels 10 and -1 are
        // refused, yet still write round-robin and -1.
        EXPECT_EQ(VPLThread_MapPrioToNativePrio(&policy, &native, r.prio), r.rc) << r.prio;
        EXPECT_EQ(policy, r.policy) << r.prio;
        EXPECT_EQ(native, r.native) << r.prio;
    }
    EXPECT_EQ(VPLThread_SetSchedPriority(10), VPL_ERR_INVALID);
    EXPECT_EQ(VPLThread_SetSchedPriority(-1), VPL_ERR_INVALID);
    // Level 0 needs no privilege, so it succeeds and reads back as 0.
    EXPECT_EQ(VPLThread_SetSchedPriority(0), 0);
    EXPECT_EQ(VPLThread_GetSchedPriority(), 0);
}

TEST(VplThreadTest, RealTimePriorityRoundTrip)
{
    // Each level maps to its native priority and back.
    for (int p = 1; p <= 9; p++) {
        // The first level that needs privilege the process lacks skips the whole test.
        int rc = VPLThread_SetSchedPriority(p);
        if (rc == VPL_ERR_PERM) {
            GTEST_SKIP() << "real-time scheduling needs privilege (CAP_SYS_NICE)";
        }
        ASSERT_EQ(rc, 0) << p;
        EXPECT_EQ(VPLThread_GetSchedPriority(), p);
        // A thread created with priority -1 inherits the level.
        int seen = -100;
        VPLThread_t t;
        ASSERT_EQ(VPLThread_Create(
                      &t,
                      [](void* out) -> void* {
                          *static_cast<int*>(out) = VPLThread_GetSchedPriority();
                          return NULL;
                      },
                      &seen, NULL),
                  0);
        VPLThread_Join(&t, NULL);
        EXPECT_EQ(seen, p);
    }
    // Ordinary scheduling is restored so later tests do not run with a real-time priority.
    EXPECT_EQ(VPLThread_SetSchedPriority(0), 0);
}

TEST(VplThreadTest, Affinity)
{
    int maxCpu = VPLThread_GetMaxValidCpuId();
    ASSERT_GE(maxCpu, 0);
    // Pinning to CPU 0 makes GetAffinity report that single CPU as 0.
    ASSERT_EQ(VPLThread_SetAffinity(0), 0);
    EXPECT_EQ(VPLThread_GetAffinity(), 0);
    // -1 allows all CPUs. On a machine whose only CPU is 0 that mask is the same as pinning to CPU
    // 0, so the -1 reading is checked only when more CPUs exist.
    ASSERT_EQ(VPLThread_SetAffinity(-1), 0);
    if (maxCpu > 0) {
        EXPECT_EQ(VPLThread_GetAffinity(), -1);
    }
    // Beyond the mask: the empty mask is refused.
    EXPECT_EQ(VPLThread_SetAffinity(1024), VPL_ERR_INVALID);
    // -2 is refused like an out-of-range CPU.
    EXPECT_EQ(VPLThread_SetAffinity(-2), VPL_ERR_INVALID);
}

// ---- once-control ----

namespace {
// The once-control is a file-scope object with the static initialiser, so the body can run at most
// once in the whole process.
VPLThread_once_t gOnce = VPLTHREAD_ONCE_INIT;
std::atomic<int> gOnceRuns{0};
std::atomic<int> gOnceDone{0};
void onceBody()
{
    gOnceRuns++;
    usleep(50000);  // callers arriving meanwhile must wait for the end
    gOnceDone = 1;
}
}  // namespace

TEST(VplOnceTest, RunsOnceFromEightThreads)
{
    std::vector<VPLThread_t> threads(8);
    std::atomic<int> doneSeen{0};
    for (VPLThread_t& t : threads) {
        ASSERT_EQ(VPLThread_Create(
                      &t,
                      [](void* p) -> void* {
                          // Each caller returns only after the body has finished. So every one of
                          // the 8 threads sees gOnceDone set, and doneSeen reaches 8.
                          EXPECT_EQ(VPLThread_Once(&gOnce, onceBody), 0);
                          if (gOnceDone == 1) {
                              (*static_cast<std::atomic<int>*>(p))++;
                          }
                          return NULL;
                      },
                      &doneSeen, NULL),
                  0);
    }
    for (VPLThread_t& t : threads) {
        VPLThread_Join(&t, NULL);
    }
    EXPECT_EQ(gOnceRuns, 1);
    EXPECT_EQ(doneSeen, 8);
    // A later call on the finished control does not run the body again.
    EXPECT_EQ(VPLThread_Once(&gOnce, onceBody), 0);
    EXPECT_EQ(gOnceRuns, 1);
    EXPECT_EQ(VPLThread_Once(NULL, onceBody), VPL_ERR_INVALID);
    EXPECT_EQ(VPLThread_Once(&gOnce, NULL), VPL_ERR_INVALID);
}

TEST(VplRWLockTest, ReadersShareWritersExclude)
{
    VPLSlimRWLock_t l;
    ASSERT_EQ(VPLSlimRWLock_Init(&l), 0);
    ASSERT_EQ(VPLSlimRWLock_LockRead(&l), 0);
    onOtherThread([&] {
        // The lock is handed straight to pthread_rwlock_tryrdlock, which shows VPLSlimRWLock_t is
        // a pthread read-write lock. A second reader gets in while a read is held, but a writer
        // does not.
        EXPECT_EQ(pthread_rwlock_tryrdlock(&l), 0);
        EXPECT_EQ(VPLSlimRWLock_UnlockRead(&l), 0);
        EXPECT_NE(pthread_rwlock_trywrlock(&l), 0);
    });
    EXPECT_EQ(VPLSlimRWLock_UnlockRead(&l), 0);
    ASSERT_EQ(VPLSlimRWLock_LockWrite(&l), 0);
    // While a write lock is held, even a reader is kept out.
    onOtherThread([&] { EXPECT_NE(pthread_rwlock_tryrdlock(&l), 0); });
    EXPECT_EQ(VPLSlimRWLock_UnlockWrite(&l), 0);
    EXPECT_EQ(VPLSlimRWLock_Destroy(&l), 0);
    EXPECT_EQ(VPLSlimRWLock_Init(NULL), VPL_ERR_INVALID);
}
