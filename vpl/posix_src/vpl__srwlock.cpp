// Reader-writer lock: each call is one platform call.
#include "vpl_internal.h"
#include "vpl_th.h"

#include <pthread.h>

extern "C" int VPLSlimRWLock_Init(VPLSlimRWLock_t* lock)
{
    // A null lock is refused before the platform is reached; any other outcome is the platform's
    // result passed through VPLError_priv_Xlat.
    return lock == NULL ? VPL_ERR_INVALID : VPLError_priv_Xlat(pthread_rwlock_init(lock, NULL));
}

extern "C" int VPLSlimRWLock_Destroy(VPLSlimRWLock_t* lock)
{
    return lock == NULL ? VPL_ERR_INVALID : VPLError_priv_Xlat(pthread_rwlock_destroy(lock));
}

extern "C" int VPLSlimRWLock_LockRead(VPLSlimRWLock_t* lock)
{
    return lock == NULL ? VPL_ERR_INVALID : VPLError_priv_Xlat(pthread_rwlock_rdlock(lock));
}

extern "C" int VPLSlimRWLock_LockWrite(VPLSlimRWLock_t* lock)
{
    return lock == NULL ? VPL_ERR_INVALID : VPLError_priv_Xlat(pthread_rwlock_wrlock(lock));
}

// The platform unlock releases either kind of hold.
extern "C" int VPLSlimRWLock_UnlockRead(VPLSlimRWLock_t* lock)
{
    return lock == NULL ? VPL_ERR_INVALID : VPLError_priv_Xlat(pthread_rwlock_unlock(lock));
}

extern "C" int VPLSlimRWLock_UnlockWrite(VPLSlimRWLock_t* lock)
{
    // Delegates to the read unlock, so both release paths share one null check and one error
    // translation.
    return VPLSlimRWLock_UnlockRead(lock);
}
