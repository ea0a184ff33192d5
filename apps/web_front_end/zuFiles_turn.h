// The order of the web front end's actions on the NAS.
//
// The web server runs one process per request and does not end one whose
// browser has left: a sign-in, sign-out or switch of the sync folder that
// the owner stopped in the page goes on at the NAS. Run beside the next
// action, it could undo it (a stopped "on" whose held call runs out after
// the "off" that followed it switches the folder on again). So each action
// waits until every action that came before it has ended, then runs, and
// holds its turn until its process ends, however it ends: a process that is
// killed frees its turn with it.
//
// How: the folder kTurnFolder, which only the front end's user may write,
// holds one file per action that holds or waits for a turn, named by its
// ticket number and locked (flock) by its process for as long as it lives.
// Under the lock of the folder itself, an action takes the number after the
// highest ticket there and makes and locks its file; it then waits until it
// can lock each file with a lower number, which it may then remove: their
// processes have ended. Every wait, for the folder's lock too, stops at the
// deadline given.

#ifndef ZUFILES_TURN_H
#define ZUFILES_TURN_H

#include <string>

#include "vpl_types.h"

// Created by the first action (mode 0700); not used when it is a link,
// or is not the front end's user's own, or others may write in it.
extern const char kTurnFolder[];

enum class Turn {
    // Every earlier action has ended: this one runs, and holds its turn
    // until its process ends.
    Taken,
    // An earlier action still runs at the deadline: this one sends the
    // daemon nothing.
    NotInTime,
    // The order cannot be kept (the folder cannot be made or is not
    // safe to use, no rights, no ticket can be made): the action runs
    // without waiting, as `why` says.
    Unordered,
};

// Waits for this process's turn until `deadline` (VPLTime_GetTimeStamp).
Turn TakeTurn(VPLTime_t deadline, std::string& why);

#endif
