// The hsd stand-in's state and its nine methods.

#include "standin_service.h"

#include <sstream>

#include "hsdi_rpc.pb.h"

using google::protobuf::Message;

namespace standin {

// One row of the method table. The request and response prototypes give fresh messages through
// New(), and run is the member that serves the method under the state mutex.
struct Service::Method {
    const char* name;
    const Message& request;  // prototypes, New() gives a fresh message
    const Message& response;
    int32_t (Service::*run)(const Message&, Message&, const Rule*);
};

// Linear search of the nine-row table by exact name. The static table is initialised once, even
// under concurrent first calls. An unknown name gives null.
const Service::Method* Service::find(const std::string& name)
{
    static const Method kMethods[] = {
        {"GetSystemState", hsd::GetSystemStateInput::default_instance(),
         hsd::GetSystemStateOutput::default_instance(), &Service::getSystemState},
        {"Login", hsd::LoginInput::default_instance(), hsd::LoginOutput::default_instance(),
         &Service::login},
        {"Logout", hsd::LogoutInput::default_instance(), hsd::NoParamResponse::default_instance(),
         &Service::logout},
        {"LinkDevice", hsd::LinkDeviceInput::default_instance(),
         hsd::NoParamResponse::default_instance(), &Service::linkDevice},
        {"UnlinkDevice", hsd::UnlinkDeviceInput::default_instance(),
         hsd::NoParamResponse::default_instance(), &Service::unlinkDevice},
        {"RegisterStorageNode", hsd::RegisterStorageNodeInput::default_instance(),
         hsd::NoParamResponse::default_instance(), &Service::registerStorageNode},
        {"UpdateStorageNode", hsd::UpdateStorageNodeInput::default_instance(),
         hsd::NoParamResponse::default_instance(), &Service::updateStorageNode},
        {"GetSyncState", hsd::GetSyncStateInput::default_instance(),
         hsd::GetSyncStateOutput::default_instance(), &Service::getSyncState},
        {"UpdateSyncSettings", hsd::UpdateSyncSettingsInput::default_instance(),
         hsd::UpdateSyncSettingsOutput::default_instance(), &Service::updateSyncSettings},
    };
    for (const Method& m : kMethods) {
        if (name == m.name) {
            return &m;
        }
    }
    return nullptr;
}

// The caller owns the new message; it is null when find knows no such method.
std::unique_ptr<Message> Service::newRequest(const std::string& method)
{
    const Method* m = find(method);
    return std::unique_ptr<Message>(m ? m->request.New() : nullptr);
}

std::unique_ptr<Message> Service::newResponse(const std::string& method)
{
    const Method* m = find(method);
    return std::unique_ptr<Message>(m ? m->response.New() : nullptr);
}

// An unknown method returns 0 and leaves response untouched. The lock makes each method's reading
// and updating of the state a single step, since a threaded server calls this from several
// connections at once.
int32_t Service::handle(const std::string& method, const Message& request, Message& response,
                        const Rule* rule)
{
    const Method* m = find(method);
    if (m == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return (this->*(m->run))(request, response, rule);
}

// Example: after Login and then LinkDevice with name a, class b and OS c, the line begins
// signedIn=yes linked=yes device="a"/"b"/"c". The device part is left out while unlinked.
std::string Service::describe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::ostringstream out;
    out << "signedIn=" << (signedIn_ ? "yes" : "no") << " linked=" << (linked_ ? "yes" : "no");
    if (linked_) {
        out << " device=\"" << deviceName_ << "\"/\"" << deviceClass_ << "\"/\"" << osVersion_
            << "\"";
    }
    out << " storageNode=" << (storageRegistered_ ? "yes" : "no") << " storageFlags={"
        << storageFlags_ << "}"
        << " syncFolder=" << (syncEnabled_ ? "on" : "off") << " syncPath=\"" << syncPath_
        << "\" archive=" << (syncArchive_ ? "yes" : "no");
    return out.str();
}

int32_t Service::getSystemState(const Message& req, Message& resp, const Rule* rule)
{
    const auto& in = static_cast<const hsd::GetSystemStateInput&>(req);
    auto& out = static_cast<hsd::GetSystemStateOutput&>(resp);
    // The players field is filled only when the request asks for it.
    if (!in.get_players()) {
        return 0;
    }
    // A rule's players key changes the answer: "absent" leaves the field unset, "empty" sends an
    // empty list, and any other value behaves as if there were no rule.
    const std::string players = rule && rule->players ? *rule->players : "";
    if (players == "absent") {
        return 0;
    }
    hsd::CurrentPlayers* list = out.mutable_players();
    // With nobody signed in, the list is present but empty.
    if (signedIn_ && players != "empty") {
        hsd::CurrentPlayer* p = list->add_players();
        p->set_user_id(account_.userId);
        p->set_username(account_.userName);
    }
    return 0;
}

int32_t Service::login(const Message& req, Message& resp, const Rule*)
{
    const auto& in = static_cast<const hsd::LoginInput&>(req);
    auto& out = static_cast<hsd::LoginOutput&>(resp);
    // Without a password, every attempt fails with badPasswordStatus, which is 0 unless the
    // account sets it. A failed login leaves signedIn_ as it was.
    if (!account_.hasPassword || in.user_name() != account_.userName ||
        in.password() != account_.password) {
        return account_.badPasswordStatus;
    }
    signedIn_ = true;
    out.set_user_id(account_.userId);
    return 0;
}

int32_t Service::logout(const Message& req, Message&, const Rule*)
{
    const auto& in = static_cast<const hsd::LogoutInput&>(req);
    // Without a user id the signed-in account signs out.
    if (!signedIn_ || (in.has_local_user_id() && in.local_user_id() != account_.userId)) {
        return kNotSignedIn;
    }
    signedIn_ = false;
    return 0;
}

int32_t Service::linkDevice(const Message& req, Message&, const Rule*)
{
    const auto& in = static_cast<const hsd::LinkDeviceInput&>(req);
    // isSignedIn needs both a signed-in account and a matching user id. A second LinkDevice
    // overwrites the device fields.
    if (!isSignedIn(in.user_id())) {
        return kNotSignedIn;
    }
    linked_ = true;
    deviceName_ = in.device_name();
    deviceClass_ = in.device_class();
    osVersion_ = in.os_version();
    return 0;
}

int32_t Service::unlinkDevice(const Message& req, Message&, const Rule*)
{
    const auto& in = static_cast<const hsd::UnlinkDeviceInput&>(req);
    if (!isSignedIn(in.user_id())) {
        return kNotSignedIn;
    }
    // An unlinked device is no storage node of the account any more.
    linked_ = false;
    // Storage state is cleared even when no device was linked.
    storageRegistered_ = false;
    storageFlags_.clear();
    return 0;
}

int32_t Service::registerStorageNode(const Message& req, Message&, const Rule*)
{
    const auto& in = static_cast<const hsd::RegisterStorageNodeInput&>(req);
    if (!isSignedIn(in.user_id())) {
        return kNotSignedIn;
    }
    // A second registration fails until UnlinkDevice clears the flag.
    if (storageRegistered_) {
        return kAlreadyRegistered;
    }
    storageRegistered_ = true;
    return 0;
}

int32_t Service::updateStorageNode(const Message& req, Message&, const Rule*)
{
    const auto& in = static_cast<const hsd::UpdateStorageNodeInput&>(req);
    if (!isSignedIn(in.user_id())) {
        return kNotSignedIn;
    }
    // Only the flags that were sent, as the request carried them.
    hsd::UpdateStorageNodeInput flags;
    // The copy has user_id cleared, so the stored text holds only the flags. Each update replaces
    // the whole text rather than merging with the previous one.
    flags.CopyFrom(in);
    flags.clear_user_id();
    storageFlags_ = flags.ShortDebugString();
    return 0;
}

int32_t Service::getSyncState(const Message& req, Message& resp, const Rule* rule)
{
    const auto& in = static_cast<const hsd::GetSyncStateInput&>(req);
    auto& out = static_cast<hsd::GetSyncStateOutput&>(resp);
    // These two fields are set for every caller, signed in or not.
    out.set_is_device_linked(linked_);
    out.set_is_sync_agent_enabled(signedIn_);
    if (!in.get_tandrel_sync_settings()) {
        return 0;
    }
    // A rule's tandrel list replaces the state: one entry per value, carrying only
    // sync_feature_enabled. An empty list sends no entry.
    if (rule && rule->tandrel) {
        for (bool on : *rule->tandrel) {
            out.add_tandrel_sync_settings()->set_sync_feature_enabled(on);
        }
        return 0;
    }
    hsd::SyncFeatureSettings* s = out.add_tandrel_sync_settings();
    s->set_sync_feature_enabled(syncEnabled_);
    // An empty path is left unset rather than sent as empty.
    if (!syncPath_.empty()) {
        s->set_sync_feature_path(syncPath_);
    }
    s->set_is_archive_storage(syncArchive_);
    return 0;
}

int32_t Service::updateSyncSettings(const Message& req, Message& resp, const Rule* rule)
{
    const auto& in = static_cast<const hsd::UpdateSyncSettingsInput&>(req);
    auto& out = static_cast<hsd::UpdateSyncSettingsOutput&>(resp);
    if (!isSignedIn(in.user_id())) {
        return kNotSignedIn;
    }
    // Without configure_tandrel_sync, nothing changes and the err field stays unset.
    if (!in.has_configure_tandrel_sync()) {
        return 0;
    }
    // A rule's tandrelErr is sent as the error, and the state is left unchanged.
    if (rule && rule->tandrelErr) {
        out.set_configure_tandrel_sync_err(*rule->tandrelErr);
        return 0;
    }
    const hsd::SyncFeatureSettingsRequest& c = in.configure_tandrel_sync();
    // enable_sync_feature is always applied; path and archive are applied only when present.
    syncEnabled_ = c.enable_sync_feature();
    if (c.has_set_sync_feature_path()) {
        syncPath_ = c.set_sync_feature_path();
    }
    if (c.has_is_archive_storage()) {
        syncArchive_ = c.is_archive_storage();
    }
    // Applied after the fields above, so disabling with remove_sync_history clears a path sent in
    // the same request. Example: enable false, path /x and remove true leave syncPath_ empty and
    // archive false.
    if (!c.enable_sync_feature() && c.remove_sync_history()) {
        syncPath_.clear();
        syncArchive_ = false;
    }
    out.set_configure_tandrel_sync_err(0);
    return 0;
}

}  // namespace standin
