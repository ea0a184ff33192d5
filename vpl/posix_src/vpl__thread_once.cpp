// Once-control.
#include "vpl_internal.h"
#include "vpl_th.h"

#include <pthread.h>

extern "C" int VPLThread_Once(VPLThread_once_t* onceControl, void (*initRoutine)(void))
{
    if (onceControl == NULL || initRoutine == NULL) {
        return VPL_ERR_INVALID;
    }
    // Both pointers are checked first; the platform then runs initRoutine at most once per control
    // and its result is translated.
    int rc = pthread_once(onceControl, initRoutine);
    return VPLError_priv_Xlat(rc);
}
