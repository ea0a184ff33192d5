// Account, device and sync-folder actions of the web front end zuFiles.

#include "zuFiles_actions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"
#include "vpl_error.h"
#include "zuFiles_secret.h"
#include "zuFiles_time.h"

namespace {

// Daemon results that the sequences take as success.
const int kStorageNodeAlreadyRegistered = -9097;
const int kNotSignedIn = -14118;

// The result of a call that is not made: the request has no time left for
// it (zuFiles_time.h).
const int kNoTimeLeft = VPL_ERR_TIMEOUT;
// What the steps of a sign-in keep of the request's time for undoing them.
const int kUndoKeepSec = 10;

// Makes one daemon call, `call`, with the time that the request gives it;
// when none is left, the call is not made: kNoTimeLeft.
template <class Call>
int timedCall(Call call)
{
    return RequestTime_NextCall() ? call() : kNoTimeLeft;
}

// Signs in; the request's copy of the password is wiped before it goes.
int login(const std::string& userName, const std::string& password, uint64_t& userId)
{
    userId = 0;
    hsd::LoginInput request;
    hsd::LoginOutput response;
    request.set_user_name(userName);
    request.set_password(password);
    const int rv = timedCall([&] { return hsdi::client::HSDILogin(request, response); });
    if (rv == 0) {
        userId = response.user_id();
    }
    std::string& copy = *request.mutable_password();
    wipeSecret(&copy[0], copy.size());
    return rv;
}

int linkDevice(uint64_t userId)
{
    // Linux host names are at most 64 bytes; the buffer is terminated in
    // any case, since gethostname leaves a name that it cuts unterminated.
    char hostName[256];
    if (gethostname(hostName, sizeof(hostName)) != 0) {
        strcpy(hostName, "Bridge");
    }
    hostName[sizeof(hostName) - 1] = '\0';

    hsd::LinkDeviceInput request;
    request.set_user_id(userId);
    request.set_device_name(hostName);
    request.set_is_tovin_device(true);
    request.set_device_has_camera(false);
    request.set_device_class("IoTStorage");
    request.set_os_version("Embedded Linux");
    return timedCall([&] { return hsdi::client::HSDILinkDevice(request); });
}

int registerPsn(uint64_t userId)
{
    hsd::RegisterStorageNodeInput request;
    request.set_user_id(userId);
    const int rv = timedCall([&] { return hsdi::client::HSDIRegisterStorageNode(request); });
    return rv == kStorageNodeAlreadyRegistered ? 0 : rv;
}

int updateStorageNode(uint64_t userId, uint64_t deviceId, bool setMediaServer, bool mediaServer,
                      bool setVirtDrive, bool virtDrive, bool setRemoteFileAccess,
                      bool remoteFileAccess)
{
    hsd::UpdateStorageNodeInput request;
    request.set_user_id(userId);
    if (deviceId != 0) {
        request.set_device_id(deviceId);
    }
    if (setMediaServer) {
        request.set_feature_media_server_enabled(mediaServer);
    }
    if (setVirtDrive) {
        request.set_feature_virt_drive_enabled(virtDrive);
    }
    if (setRemoteFileAccess) {
        request.set_feature_remote_file_access_enabled(remoteFileAccess);
    }
    return timedCall([&] { return hsdi::client::HSDIUpdateStorageNode(request); });
}

int update_psn(uint64_t userId)
{
    return updateStorageNode(userId, 0, false, false, false, false, true, true);
}

}  // namespace

Account LookUpAccount(std::string& accountName, uint64_t& userId)
{
    hsd::GetSystemStateInput request;
    hsd::GetSystemStateOutput response;
    request.set_get_players(true);
    const int rv = timedCall([&] { return hsdi::client::HSDIGetSystemState(request, response); });
    if (rv != 0) {
        return Account::NoAnswer;
    }
    if (response.players().players_size() == 0) {
        return Account::Nobody;
    }
    const hsd::CurrentPlayer& player = response.players().players(0);
    accountName = player.username();
    userId = player.user_id();
    return Account::SignedIn;
}

int GetUserAccount(std::string& accountName, uint64_t& userId)
{
    return LookUpAccount(accountName, userId) == Account::SignedIn ? 0 : -1;
}

int unlinkDevice(uint64_t userId)
{
    hsd::UnlinkDeviceInput request;
    request.set_user_id(userId);
    return timedCall([&] { return hsdi::client::HSDIUnlinkDevice(request); }) == 0 ? 0 : -1;
}

int logout(uint64_t userId)
{
    hsd::LogoutInput request;
    request.set_local_user_id(userId);
    const int rv = timedCall([&] { return hsdi::client::HSDILogout(request); });
    return rv == kNotSignedIn ? 0 : rv;
}

void unlinkAndLogout(uint64_t userId)
{
    // Should the first hang, the second still gets its turn.
    RequestTime_Share(2);
    unlinkDevice(userId);
    logout(userId);
}

namespace {

// What a sign-in that failed leaves to undo: the steps before the failing
// one, never more. Their undo runs even when they changed nothing (the
// account was signed in, the NAS linked, before the request), so a failed
// link signs that account out and a failed registration unlinks the NAS and
// signs it out. A step for which no time is left fails without being sent,
// and the steps before it are undone all the same. A failing step is not
// undone itself, even when it got no answer and the daemon may still carry
// it out: what it would undo may have been there before the request (an
// account signed in and a NAS linked from another tab), and a request that
// has gone out cannot be recalled. So a Login that the daemon carries out
// after the request gave up leaves that account signed in, in place of any
// other. The next page view shows the state that the NAS is in, as far as
// the daemon answers it.
enum class Undo {
    Nothing,
    Logout,
    UnlinkAndLogout,
};

// The steps of a sign-in, up to the first that fails: its result (else 0),
// with the user id from Login and what is to be undone.
int signInSteps(const std::string& userName, const std::string& password, uint64_t& userId,
                Undo& undo)
{
    undo = Undo::Nothing;
    int rv = login(userName, password, userId);
    if (rv != 0) {
        return rv;
    }
    rv = linkDevice(userId);
    if (rv != 0) {
        undo = Undo::Logout;
        return rv;
    }
    // The daemon needs a moment after each step before the next one sees it.
    sleep(1);

    rv = registerPsn(userId);
    if (rv != 0) {
        undo = Undo::UnlinkAndLogout;
        return rv;
    }
    sleep(2);

    // A failure here leaves everything in place: the NAS stays signed in,
    // linked and registered.
    return update_psn(userId);
}

}  // namespace

int HSDSignInWithPassword(std::string userName, std::string password)
{
    uint64_t userId = 0;
    Undo undo = Undo::Nothing;
    RequestTime_Keep(kUndoKeepSec);
    const int rv = signInSteps(userName, password, userId, undo);
    wipeSecret(&password[0], password.size());
    RequestTime_Keep(0);

    switch (undo) {
    case Undo::Nothing: break;
    case Undo::Logout: logout(userId); break;
    case Undo::UnlinkAndLogout: unlinkAndLogout(userId); break;
    }
    return rv;
}

bool TandrelGetSettings()
{
    hsd::GetSyncStateInput request;
    hsd::GetSyncStateOutput response;
    request.set_get_tandrel_sync_settings(true);
    if (timedCall([&] { return hsdi::client::HSDIGetSyncState(request, response); }) != 0) {
        return false;
    }
    bool enabled = false;
    for (const hsd::SyncFeatureSettings& entry : response.tandrel_sync_settings()) {
        enabled = entry.sync_feature_enabled();
    }
    return enabled;
}

int TandrelEnable(uint64_t userId, const std::string& folder, const std::string& archiveFlag)
{
    hsd::UpdateSyncSettingsInput request;
    hsd::UpdateSyncSettingsOutput response;
    request.set_user_id(userId);
    hsd::SyncFeatureSettingsRequest* tandrel = request.mutable_configure_tandrel_sync();
    tandrel->set_enable_sync_feature(true);
    tandrel->set_set_sync_feature_path(folder);
    tandrel->set_is_archive_storage(strtol(archiveFlag.c_str(), nullptr, 10) != 0);
    return timedCall([&] { return hsdi::client::HSDIUpdateSyncSettings(request, response); });
}

int TandrelDisable(uint64_t userId, bool removeHistory)
{
    hsd::UpdateSyncSettingsInput request;
    hsd::UpdateSyncSettingsOutput response;
    request.set_user_id(userId);
    hsd::SyncFeatureSettingsRequest* tandrel = request.mutable_configure_tandrel_sync();
    tandrel->set_enable_sync_feature(false);
    tandrel->set_remove_sync_history(removeHistory);
    const int rv = timedCall(
        [&] { return hsdi::client::HSDIUpdateSyncSettings(request, response); });
    if (rv != 0) {
        printf(
            "HSDIUpdateSyncSettings:%d trying to set_enable_sync_feature(false) for Tandrel, "
            "userId=%llu, err=%d",
            rv, static_cast<unsigned long long>(userId),
            static_cast<int>(response.configure_tandrel_sync_err()));
    }
    return rv;
}
