// The time a request of the web front end zuFiles may spend on the daemon.
//
// The web server, and the browser behind it, wait for the request to end,
// and a NAS whose daemon hangs must not pile up waiting CGI processes: a
// request ends, with its complete answer, within 45 s of its start, whatever
// the daemon does. Its daemon calls share 40 s from the start of main (the
// rest is room for the process's start and its answer on a busy NAS); the
// client library holds each call to the bound set here, connect, request
// and reply together.
//
// Each call gets at most 25 s: Login, LinkDevice and RegisterStorageNode go
// on to the cloud and may rightly take several seconds. It never gets more
// than is left of its stage, and a call for which nothing is left is not
// made. A stage is the request's time less what it keeps for later: the
// steps of a sign-in keep 10 s for undoing them should one of them fail.

#ifndef ZUFILES_TIME_H
#define ZUFILES_TIME_H

#include "vpl_types.h"

// Starts the request's clock; every bound counts from here.
void RequestTime_Start();

// Keeps the last `keepSec` seconds of the request's time for the calls that
// come after this stage (0: the calls may use the time up to the request's
// end).
void RequestTime_Keep(int keepSec);

// The next `calls` daemon calls share what is left of the stage: each gets
// its part of what is left when it starts (the first 1/calls, the second
// 1/(calls - 1), ...), so that one that hangs leaves the others their turn.
void RequestTime_Share(int calls);

// The latest moment (VPLTime_GetTimeStamp) at which an action may still
// take its turn after earlier ones (zuFiles_turn.h) and have `needSec` of the
// request's time left for its own calls: the wait counts in the request's
// time.
VPLTime_t RequestTime_TurnDeadline(int needSec);

// Gives the next daemon call its time: 25 s, or less as above, and sets the
// client library's bound to it. False when nothing is left: the call is not
// to be made.
bool RequestTime_NextCall();

#endif
