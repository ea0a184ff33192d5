/*
 * Process-wide start and stop of the platform layer, and the device and user
 * the process runs as.
 *
 * Every Get call needs VPL_Init to have run.  It checks its output pointers
 * first (VPL_ERR_INVALID, nothing written), then sets the outputs to null,
 * then checks the initialisation (VPL_ERR_NOT_INIT).  Each string handed out
 * is a separate allocation that the caller gives back with the matching
 * release call (which accepts null).
 */
#ifndef VPL_PLAT_H
#define VPL_PLAT_H

#include "vpl_error.h"
#include "vpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0; VPL_ERR_ALREADY_INIT when already initialised; a failure code of the
 * cryptographic library's lock set-up (a later call retries that set-up). */
int VPL_Init(void);
/* 0; VPL_ERR_NOT_INIT when not initialised. */
int VPL_Quit(void);
/* 1 when initialised, else 0. */
int VPL_IsInit(void);

int VPL_GetDeviceInfo(char** manufacturer, char** model);
void VPL_ReleaseDeviceInfo(char* manufacturer, char* model);

int VPL_GetOSVersion(char** osVersion);
void VPL_ReleaseOSVersion(char* osVersion);

/* The real user id in decimal. */
int VPL_GetOSUserId(char** osUserId);
void VPL_ReleaseOSUserId(char* osUserId);

/* The login name. */
int VPL_GetOSUserName(char** osUserName);
void VPL_ReleaseOSUserName(char* osUserName);

/* "MAC.host.domain" from the interface "egiga0", or the random identifier
 * drawn by VPL_Init ("RAND" and 28 characters) when that cannot be read. */
int VPL_GetHwUuid(char** hwUuid);
void VPL_ReleaseHwUuid(char* hwUuid);

#ifdef __cplusplus
}
#endif

#endif /* VPL_PLAT_H */
