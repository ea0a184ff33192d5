// The daemon state that the hsd stand-in keeps in memory across connections,
// and its answers to the nine methods that the launcher and the web front
// end call. Every other method is unknown to it.

#ifndef HSD_STANDIN_SERVICE_H
#define HSD_STANDIN_SERVICE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <google/protobuf/message.h>

#include "standin_rules.h"

namespace standin {

// Answer of Logout when nobody is signed in; also the answer of every method
// that names a user id other than the signed-in account's.
const int32_t kNotSignedIn = -14118;
// Answer of RegisterStorageNode when the node is registered already.
const int32_t kAlreadyRegistered = -9097;

// The one account that can sign in.
struct Account {
    std::string userName;
    std::string password;
    bool hasPassword = false;  // without a password nobody can sign in
    uint64_t userId = 0;
    int32_t badPasswordStatus = 0;  // Login's answer to a wrong name or password
};

class Service {
public:
    explicit Service(Account account) : account_(std::move(account)) {}

    // The request and response messages of a served method; null for a
    // method the stand-in does not serve.
    static std::unique_ptr<google::protobuf::Message> newRequest(const std::string& method);
    static std::unique_ptr<google::protobuf::Message> newResponse(const std::string& method);

    // Runs a served method on the state: fills `response` and returns the
    // appStatus. `rule` (may be null) adjusts the answer where its keys say so.
    int32_t handle(const std::string& method, const google::protobuf::Message& request,
                   google::protobuf::Message& response, const Rule* rule);

    // One line describing the state, for the journal.
    std::string describe();

private:
    int32_t getSystemState(const google::protobuf::Message&, google::protobuf::Message&,
                           const Rule*);
    int32_t login(const google::protobuf::Message&, google::protobuf::Message&, const Rule*);
    int32_t logout(const google::protobuf::Message&, google::protobuf::Message&, const Rule*);
    int32_t linkDevice(const google::protobuf::Message&, google::protobuf::Message&, const Rule*);
    int32_t unlinkDevice(const google::protobuf::Message&, google::protobuf::Message&, const Rule*);
    int32_t registerStorageNode(const google::protobuf::Message&, google::protobuf::Message&,
                                const Rule*);
    int32_t updateStorageNode(const google::protobuf::Message&, google::protobuf::Message&,
                              const Rule*);
    int32_t getSyncState(const google::protobuf::Message&, google::protobuf::Message&, const Rule*);
    int32_t updateSyncSettings(const google::protobuf::Message&, google::protobuf::Message&,
                               const Rule*);

    bool isSignedIn(uint64_t userId) const { return signedIn_ && userId == account_.userId; }

    struct Method;
    static const Method* find(const std::string& name);

    Account account_;
    std::mutex mutex_;
    bool signedIn_ = false;
    bool linked_ = false;
    std::string deviceName_;
    std::string deviceClass_;
    std::string osVersion_;
    bool storageRegistered_ = false;
    std::string storageFlags_;  // the flags of the last UpdateStorageNode
    bool syncEnabled_ = false;
    std::string syncPath_;
    bool syncArchive_ = false;
};

}  // namespace standin

#endif
