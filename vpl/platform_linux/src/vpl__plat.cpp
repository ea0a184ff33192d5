// Platform initialisation and device information.
#define VPL_THIS_UNIT "vpl/platform_linux/src/vpl__plat"
#include "vpl_plat.h"

#include "vpl_internal.h"
#include "vpl_th.h"
#include "vpl_time.h"

#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace {

// The device's Ethernet port, whose hardware address identifies the device.
const char kHwInterface[] = "egiga0";

// Set once by the first VPL_Init and cleared by VPL_Quit; every Get call refuses to run while it
// is 0.
int gInitialized = 0;
// 1 only after the lock array was built and the hooks installed; while it is 0, each VPL_Init call
// tries the set-up again.
int gSSLInitialized = 0;
// One recursive mutex per lock number the library asked for, indexed by that number; null when
// there are none or the set-up failed.
VPLMutex_t* sslLocks = NULL;
int sslNumLocks = 0;

// "RAND" followed by 28 characters drawn by VPL_Init.
char randHardwareInfo[33] = "RAND";

// ---- the cryptographic library's hooks ----
//
// With OpenSSL 1.1 and later these calls are macros that do nothing (the
// library locks for itself); with 1.0 they install the hooks.

int libNumLocks(void)
{
    return CRYPTO_num_locks();
}

void libSetIdCallback(unsigned long (*idFunction)(void))
{
    CRYPTO_set_id_callback(idFunction);
    (void)idFunction;
}

void libSetLockingCallback(void (*lockingFunction)(int, int, const char*, int))
{
    CRYPTO_set_locking_callback(lockingFunction);
    (void)lockingFunction;
}

// The library's own calls, restored whenever VPL_priv_SetCryptoLockHooks is given null.
const VPL_CryptoLockHooks_t kLibraryHooks = {libNumLocks, libSetIdCallback, libSetLockingCallback};
// The hooks used both to install and to clear the callbacks, so the ones in place at VPL_Quit are
// the ones that clear them.
VPL_CryptoLockHooks_t gCryptoHooks = kLibraryHooks;

// The library's lock request is bit 0 of the mode; read and write requests
// are not told apart: every lock is exclusive (and recursive for its holder).
void sslLockingFunction(int mode, int n, const char* file, int line)
{
    // A request before the set-up, after VPL_Quit, or for a lock number outside the array is
    // ignored rather than indexing out of bounds.
    if (sslLocks == NULL || n < 0 || n >= sslNumLocks) {
        return;
    }
    if (mode & 1) {
        VPLMutex_Lock(&sslLocks[n]);
    } else {
        VPLMutex_Unlock(&sslLocks[n]);
    }
}

unsigned long sslIdFunction(void)
{
    // The kernel thread id tells threads apart for the library, one id per calling thread.
    return static_cast<unsigned long>(VPLDetachableThread_Self());
}

int sslMultiThreadInit()
{
    // With a count of 0 or less no array is allocated, yet the callbacks are still installed; the
    // locking callback then returns at once because the array is null.
    int num = gCryptoHooks.numLocks();
    sslNumLocks = num;
    sslLocks = (num > 0)
                   ? static_cast<VPLMutex_t*>(calloc(static_cast<size_t>(num), sizeof(VPLMutex_t)))
                   : NULL;
    int rv = VPL_OK;
    if (num > 0 && sslLocks == NULL) {
        VPL_REPORT(VPL_REPORT_ERROR, "Failed to allocate %d mutexes", num);
        rv = VPL_ERR_NOMEM;
    } else {
        for (int i = 0; i < num; i++) {
            rv = VPLMutex_Init(&sslLocks[i]);
            if (rv != VPL_OK) {
                VPL_REPORT(VPL_REPORT_ERROR, "Failed to initialize mutex %d", i);
                // Only the mutexes initialised before the failing one are destroyed; the array
                // itself is freed below.
                for (int j = 0; j < i; j++) {
                    VPLMutex_Destroy(&sslLocks[j]);
                }
                break;
            }
        }
    }
    // On any failure the state goes back to "no locks" and gSSLInitialized stays 0, so the
    // callbacks are never installed over a half-built array.
    if (rv != VPL_OK) {
        free(sslLocks);
        sslLocks = NULL;
        sslNumLocks = 0;
        VPL_REPORT(VPL_REPORT_ERROR, "SSL_MultiThread_Init failed with error code %d", rv);
        return rv;
    }
    // Installed only after every mutex is ready, so the library never calls into an uninitialised
    // lock.
    gCryptoHooks.setIdCallback(sslIdFunction);
    gCryptoHooks.setLockingCallback(sslLockingFunction);
    gSSLInitialized = 1;
    return VPL_OK;
}

// A copy of a fixed text, or null.
char* dupText(const char* text)
{
    // The text must not be null; the copy includes the terminator.
    size_t len = strlen(text);
    char* copy = static_cast<char*>(malloc(len + 1));
    if (copy != NULL) {
        memcpy(copy, text, len + 1);
    }
    return copy;
}

// The hardware address of the Ethernet port as 12 upper-case hex digits;
// false when it cannot be read.
bool getMacAddress(char* out, size_t outSize)
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        return false;
    }
    bool found = false;
    struct if_nameindex* list = if_nameindex();
    if (list != NULL) {
        // The list ends with an entry whose index is 0 and whose name is null; only the entry
        // named kHwInterface is queried, then the loop stops whether or not the query worked.
        for (struct if_nameindex* it = list; it->if_index != 0 || it->if_name != NULL; it++) {
            if (it->if_name == NULL || strcmp(it->if_name, kHwInterface) != 0) {
                continue;
            }
            struct ifreq req;
            memset(&req, 0, sizeof(req));
            strncpy(req.ifr_name, it->if_name, sizeof(req.ifr_name));
            if (ioctl(sock, SIOCGIFHWADDR, &req) == 0) {
                const unsigned char* a = reinterpret_cast<const unsigned char*>(
                    req.ifr_hwaddr.sa_data);
                // Six address bytes give 12 digits, e.g. 00:11:aa:bb:cc:dd becomes "0011AABBCCDD".
                snprintf(out, outSize, "%02X%02X%02X%02X%02X%02X", a[0], a[1], a[2], a[3], a[4],
                         a[5]);
                found = true;
            }
            break;
        }
        if_freenameindex(list);
    }
    close(sock);
    return found;
}

}  // namespace

extern "C" void VPL_priv_SetCryptoLockHooks(const VPL_CryptoLockHooks_t* hooks)
{
    // Takes effect at the next set-up or VPL_Quit.
    gCryptoHooks = (hooks != NULL) ? *hooks : kLibraryHooks;
}

extern "C" int VPL_Init(void)
{
    int rv = VPL_OK;
    if (gInitialized == 0) {
        srand(static_cast<unsigned>(VPLTime_GetTime()));
        // Fills positions 4 to 32 after "RAND" with characters of code 50 to 113; position 32 is
        // then overwritten by the terminator, leaving 28 drawn characters.
        for (int i = 4; i <= 32; i++) {
            randHardwareInfo[i] = static_cast<char>((rand() % 64) + 50);
        }
        randHardwareInfo[32] = '\0';
        gInitialized = 1;
    } else {
        // A repeated call keeps the drawn identifier; the code is returned only when the lock
        // set-up already succeeded.
        rv = VPL_ERR_ALREADY_INIT;
    }
    if (gSSLInitialized == 1) {
        return rv;
    }
    // Reached on the first call and on every later call while the set-up has not yet succeeded, in
    // which case its result replaces VPL_ERR_ALREADY_INIT.
    return sslMultiThreadInit();
}

extern "C" int VPL_Quit(void)
{
    if (gInitialized == 0) {
        return VPL_ERR_NOT_INIT;
    }
    gInitialized = 0;
    // The callbacks are cleared before the mutexes are destroyed, so the library does not lock one
    // that is being torn down.
    gCryptoHooks.setIdCallback(NULL);
    gCryptoHooks.setLockingCallback(NULL);
    if (sslLocks != NULL) {
        for (int i = 0; i < sslNumLocks; i++) {
            VPLMutex_Destroy(&sslLocks[i]);
        }
        free(sslLocks);
    }
    sslLocks = NULL;
    gSSLInitialized = 0;
    sslNumLocks = 0;
    return VPL_OK;
}

extern "C" int VPL_IsInit(void)
{
    return gInitialized ? 1 : 0;
}

extern "C" int VPL_GetDeviceInfo(char** manufacturer, char** model)
{
    if (manufacturer == NULL || model == NULL) {
        return VPL_ERR_INVALID;
    }
    *manufacturer = NULL;
    *model = NULL;
    // The outputs are already null here, so a caller may release them whatever the result.
    if (!gInitialized) {
        return VPL_ERR_NOT_INIT;
    }
    *manufacturer = dupText("Tovin");
    if (*manufacturer == NULL) {
        return VPL_ERR_NOMEM;
    }
    *model = dupText("Embedded Linux");
    if (*model == NULL) {
        // Undoing the first copy leaves both outputs null on this failure too.
        free(*manufacturer);
        *manufacturer = NULL;
        return VPL_ERR_NOMEM;
    }
    return VPL_OK;
}

extern "C" void VPL_ReleaseDeviceInfo(char* manufacturer, char* model)
{
    free(manufacturer);
    free(model);
}

extern "C" int VPL_GetOSVersion(char** osVersion)
{
    if (osVersion == NULL) {
        return VPL_ERR_INVALID;
    }
    *osVersion = NULL;
    if (!gInitialized) {
        return VPL_ERR_NOT_INIT;
    }
    *osVersion = dupText("Embedded Linux");
    return *osVersion == NULL ? VPL_ERR_NOMEM : VPL_OK;
}

extern "C" void VPL_ReleaseOSVersion(char* osVersion)
{
    free(osVersion);
}

extern "C" int VPL_GetOSUserId(char** osUserId)
{
    if (osUserId == NULL) {
        return VPL_ERR_INVALID;
    }
    *osUserId = NULL;
    if (!gInitialized) {
        return VPL_ERR_NOT_INIT;
    }
    unsigned uid = static_cast<unsigned>(getuid());
    // A null buffer of size 0 makes snprintf return the length alone; uid 1000 gives 4, so 5 bytes
    // are allocated.
    int len = snprintf(NULL, 0, "%u", uid);
    char* text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
    if (text == NULL) {
        return VPL_ERR_NOMEM;
    }
    snprintf(text, static_cast<size_t>(len) + 1, "%u", uid);
    *osUserId = text;
    return VPL_OK;
}

extern "C" void VPL_ReleaseOSUserId(char* osUserId)
{
    free(osUserId);
}

extern "C" int VPL_GetOSUserName(char** osUserName)
{
    if (osUserName == NULL) {
        return VPL_ERR_INVALID;
    }
    *osUserName = NULL;
    if (!gInitialized) {
        return VPL_ERR_NOT_INIT;
    }
    const size_t size = 256;
    char* name = static_cast<char*>(malloc(size));
    if (name == NULL) {
        return VPL_ERR_NOMEM;
    }
    // getlogin_r returns an error number instead of setting errno, so rc itself is translated.
    int rc = getlogin_r(name, size);
    if (rc != 0) {
        free(name);
        if (rc == EINVAL) {
            VPL_REPORT(VPL_REPORT_WARNING, "%s returned EINVAL", "getlogin_r");
        } else {
            VPL_REPORT(VPL_REPORT_WARNING, "%s failed: %d", "getlogin_r", rc);
        }
        return VPLError_priv_Xlat(rc);
    }
    *osUserName = name;
    return VPL_OK;
}

extern "C" void VPL_ReleaseOSUserName(char* osUserName)
{
    free(osUserName);
}

extern "C" int VPL_GetHwUuid(char** hwUuid)
{
    if (hwUuid == NULL) {
        return VPL_ERR_INVALID;
    }
    *hwUuid = NULL;
    if (!gInitialized) {
        return VPL_ERR_NOT_INIT;
    }

    char mac[32];
    char host[256];
    char domain[256];
    bool ok = true;
    // Any failed step switches to the random identifier drawn by VPL_Init instead of returning an
    // error.
    if (!getMacAddress(mac, sizeof(mac))) {
        VPL_REPORT(VPL_REPORT_WARNING, "%s failed: %d", "getMacAddress", -1);
        ok = false;
    }
    if (ok) {
        int rc = gethostname(host, sizeof(host));
        // Forcing the last byte to the terminator keeps a name that filled the buffer usable as a
        // string.
        host[sizeof(host) - 1] = '\0';
        if (rc != 0) {
            VPL_REPORT(VPL_REPORT_WARNING, "%s failed: %d", "gethostname", rc);
            ok = false;
        }
    }
    if (ok) {
        int rc = getdomainname(domain, sizeof(domain));
        domain[sizeof(domain) - 1] = '\0';
        if (rc != 0) {
            VPL_REPORT(VPL_REPORT_WARNING, "%s failed: %d", "getdomainname", rc);
            ok = false;
        }
    }

    if (ok) {
        // Adds two dots and the terminator: "0011AABBCCDD", "box" and "lan" give 12 + 3 + 3 + 3 =
        // 21 bytes for "0011AABBCCDD.box.lan".
        size_t size = strlen(mac) + strlen(host) + strlen(domain) + 3;
        char* id = static_cast<char*>(malloc(size));
        if (id == NULL) {
            return VPL_ERR_NOMEM;
        }
        snprintf(id, size, "%s.%s.%s", mac, host, domain);
        *hwUuid = id;
        return VPL_OK;
    }

    // The whole 33-byte array is copied, terminator included.
    char* id = static_cast<char*>(malloc(sizeof(randHardwareInfo)));
    if (id == NULL) {
        return VPL_ERR_NOMEM;
    }
    memcpy(id, randHardwareInfo, sizeof(randHardwareInfo));
    *hwUuid = id;
    return VPL_OK;
}

extern "C" void VPL_ReleaseHwUuid(char* hwUuid)
{
    free(hwUuid);
}
