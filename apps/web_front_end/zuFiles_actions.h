// Account, device and sync-folder actions of the web front end zuFiles: each
// one or a few calls of the daemon hsd. What is signed in, linked and synced
// lives in the daemon. Each call gets its time from the request's
// (zuFiles_time.h); a call for which none is left is not made and fails as
// one that ran out of time (VPL_ERR_TIMEOUT, or -1 and false where those
// stand for any failure).

#ifndef ZUFILES_ACTIONS_H
#define ZUFILES_ACTIONS_H

#include <stdint.h>

#include <string>

// What the daemon says of the signed-in account.
enum class Account {
    // Its first listed player: both outputs set.
    SignedIn,
    // It answered, listing nobody.
    Nobody,
    // The call failed (no daemon, no answer in time, an error): nothing is
    // known of the account.
    NoAnswer,
};
Account LookUpAccount(std::string& accountName, uint64_t& userId);

// The signed-in account: its name and user id from the daemon's first listed
// player. 0 with both set; -1 when the call fails or nobody is signed in
// (outputs untouched).
int GetUserAccount(std::string& accountName, uint64_t& userId);

// Signs in and sets the NAS up: Login, LinkDevice, RegisterStorageNode and
// remote file access on. The first step that fails, or for which no time is
// left, ends the sequence, and the steps before it are undone whatever was
// there before the request: after a failed LinkDevice the account is signed
// out (also when it was signed in before), after a failed
// RegisterStorageNode the NAS is unlinked and signed out (also when it was
// set up before). A failed Login undoes nothing, and a failure of the last
// step leaves everything in place. The failing step itself is never undone:
// one that the daemon carries out after the request gave up on it stays
// done (a late Login leaves that account signed in, in place of any other).
// Returns the failing step's result, else 0. The steps end 10 s before the
// request's time, which is left for undoing them. The strings are the
// caller's copies; the password is wiped before they go.
int HSDSignInWithPassword(std::string userName, std::string password);

// Unlinks the NAS from the account: 0, or -1 when the daemon refuses.
int unlinkDevice(uint64_t userId);

// Signs the account out: the daemon's result, with "not signed in" as 0.
int logout(uint64_t userId);

// unlinkDevice, then logout, sharing what is left of the request's time:
// results dropped.
void unlinkAndLogout(uint64_t userId);

// Whether the sync folder is on: the last of the daemon's sync-folder
// entries decides; no entry, or a failed call, counts as off.
bool TandrelGetSettings();

// Switches the sync folder on for `folder`, as archive storage when
// archiveFlag is a non-zero number: the daemon's result.
int TandrelEnable(uint64_t userId, const std::string& folder, const std::string& archiveFlag);

// Switches the sync folder off, dropping its history when asked: the daemon's
// result. A failure is reported in the answer on standard output.
int TandrelDisable(uint64_t userId, bool removeHistory);

#endif
