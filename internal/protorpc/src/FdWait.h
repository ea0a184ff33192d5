#ifndef PROTORPC_FD_WAIT_H
#define PROTORPC_FD_WAIT_H

#include "vpl_types.h"

// Waits with poll() until `fd` reports one of `events` (POLLIN, POLLOUT), an
// error or a hang-up, at the latest until `deadline`, a VPLTime_GetTimeStamp()
// value. True when the descriptor is ready; false with errno set to
// ETIMEDOUT once the deadline has come, or to poll()'s own error. A signal
// only starts the wait again, for the time that is left.
bool waitForFd(int fd, short events, VPLTime_t deadline);

#endif  // PROTORPC_FD_WAIT_H
