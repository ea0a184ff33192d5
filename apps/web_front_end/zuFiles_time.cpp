// The time a request of the web front end zuFiles may spend on the daemon.

#include "zuFiles_time.h"

#include <algorithm>

#include "hsdi_client.h"
#include "vpl_time.h"

namespace {

// What the request's daemon calls share, from the start of main.
const int kRequestSec = 40;
// The most that one call gets.
const int kCallSec = 25;

VPLTime_t s_start = 0;
VPLTime_t s_keep = 0;
// Calls still to share what is left (see RequestTime_Share).
int s_sharing = 0;

}  // namespace

void RequestTime_Start()
{
    s_start = VPLTime_GetTimeStamp();
    s_keep = 0;
    s_sharing = 0;
}

void RequestTime_Keep(int keepSec)
{
    s_keep = VPLTime_FromSec(keepSec);
}

void RequestTime_Share(int calls)
{
    s_sharing = std::max(calls, 0);
}

VPLTime_t RequestTime_TurnDeadline(int needSec)
{
    const VPLTime_t request = VPLTime_FromSec(kRequestSec);
    const VPLTime_t need = VPLTime_FromSec(std::max(needSec, 0));
    return s_start + (need < request ? request - need : 0);
}

bool RequestTime_NextCall()
{
    const int parts = std::max(s_sharing, 1);
    if (s_sharing > 0) {
        --s_sharing;
    }
    const VPLTime_t now = VPLTime_GetTimeStamp();
    const VPLTime_t request = VPLTime_FromSec(kRequestSec);
    const VPLTime_t stageEnd = s_start + (s_keep < request ? request - s_keep : 0);
    if (now >= stageEnd) {
        return false;
    }
    const VPLTime_t share = (stageEnd - now) / static_cast<VPLTime_t>(parts);
    const VPLTime_t bound = std::min(VPLTime_FromSec(kCallSec), share);
    if (bound == 0) {
        return false;
    }
    hsdi::client::HSDIClient_SetCallTimeout(bound);
    return true;
}
