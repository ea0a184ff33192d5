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
//
// A page view takes no ticket: it lists the tickets there are as it comes
// (under a shared lock of the folder, so that each one listed is locked by
// its action already) and waits until each of their processes has ended,
// so that it shows what they have left. Actions that come after it are not
// waited for, and none waits for it.

#ifndef ZUFILES_TURN_H
#define ZUFILES_TURN_H

#include <string>
#include <vector>

#include "vpl_types.h"

// Created by the first action (mode 0700); not used when it is a link,
// or is not the front end's user's own, or others may write in it.
extern const char kTurnFolder[];

enum class Turn {
    // Every earlier action has ended: this one runs, and holds its turn
    // until its process ends. (From TurnTicket::take: this action has its
    // place in the order, and waits for its turn next.)
    Taken,
    // An earlier action still runs at the deadline: this one sends the
    // daemon nothing.
    NotInTime,
    // The order cannot be kept (the folder cannot be made or is not
    // safe to use, no rights, no ticket can be made): the action runs
    // without waiting, as `why` says.
    Unordered,
};

// This process's place in the order, taken in two steps: its ticket, then
// its turn. An action that answers before it sends the daemon anything
// takes its ticket before it answers, so that whatever follows the answer
// comes after it.
class TurnTicket {
public:
    TurnTicket() = default;
    ~TurnTicket();
    TurnTicket(const TurnTicket&) = delete;
    TurnTicket& operator=(const TurnTicket&) = delete;

    // Takes the next ticket, until `deadline` (VPLTime_GetTimeStamp).
    Turn take(VPLTime_t deadline, std::string& why);
    // Once take() has given Taken: waits until every earlier action has
    // ended, until `deadline`.
    Turn wait(VPLTime_t deadline, std::string& why);

private:
    int dir_ = -1;
    std::vector<unsigned long long> earlier_;
};

// Both steps at once: waits for this process's turn until `deadline`.
Turn TakeTurn(VPLTime_t deadline, std::string& why);

enum class UnderWay {
    // Every action that held or waited for a turn when the page view came
    // has ended (or there was none).
    Ended,
    // One of them still runs at the deadline.
    NotInTime,
    // The actions run without keeping an order (see Turn::Unordered), or
    // their tickets cannot be read: what is under way is not known, as
    // `why` says.
    Unknown,
};

// For a page view: waits until every action that holds or waits for a turn
// now has ended, until `deadline`. Takes no ticket, and holds up no action.
UnderWay WaitForActionsUnderWay(VPLTime_t deadline, std::string& why);

#endif
