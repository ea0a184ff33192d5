// Tests of the hsd stand-in, run as the real program and called through the
// real client library: state kept across connections, scripted answers,
// wire misbehaviours and the result codes they give the client, bad input,
// the journal and the start-up record.
//
// Every test runs in its own process with a private /tmp and uses the socket
// instance number getpid(), a path that no other test and no real daemon
// uses.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"
#include "rpc.pb.h"
#include "testsupport/files.h"
#include "testsupport/wire.h"
#include "vpl_error.h"

using namespace hsdi::client;
using testsupport::frame;
using testsupport::readFile;

namespace {

const char kUser[] = "owner@example.com";
const char kPassword[] = "s3cret-Pw";
const uint64_t kUserId = 0x1122334455667788ULL;
const int kBadPassword = -14101;
const int kNotSignedIn = -14118;
const int kAlreadyRegistered = -9097;

void writeFileAtomically(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(testsupport::writeFileAtomically(path, text)) << path;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string headerFrame(const std::string& method)
{
    RpcRequestHeader header;
    header.set_methodname(method);
    return frame(header.SerializeAsString());
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp_.path().empty());
        dir_ = tmp_.path();
        rules_ = dir_ + "/rules";
        journal_ = dir_ + "/journal";
        ready_ = dir_ + "/ready";
        env_ = {
            {"HSD_STANDIN_USER_NAME", kUser},
            {"HSD_STANDIN_PASSWORD", kPassword},
            {"HSD_STANDIN_USER_ID", std::to_string(kUserId)},
            {"HSD_STANDIN_BAD_PASSWORD_STATUS", std::to_string(kBadPassword)},
            {"HSD_STANDIN_INSTANCE", std::to_string(getpid())},
            {"HSD_STANDIN_RULES", rules_},
            {"HSD_STANDIN_JOURNAL", journal_},
            {"HSD_STANDIN_READY_FILE", ready_},
        };
        HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
        socketPath_ = hsdiSocketName;
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            ASSERT_EQ(pid_, waitpid(pid_, &status, 0));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the stand-in ended with status " << status;
            struct stat st;
            EXPECT_NE(0, stat(socketPath_.c_str(), &st)) << "the socket was left behind";
        }
    }

    // Starts the program with the settings in env_ (and args), its standard
    // output and error on /dev/null as the launcher leaves them.
    void launch(const std::vector<std::string>& args = {})
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            for (const auto& kv : env_) {
                if (kv.second.empty()) {
                    unsetenv(kv.first.c_str());
                } else {
                    setenv(kv.first.c_str(), kv.second.c_str(), 1);
                }
            }
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            close(devnull);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(HSD_STANDIN_PROGRAM));
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(HSD_STANDIN_PROGRAM, argv.data());
            _exit(127);
        }
    }

    // The documented way to wait: the ready file appears once it listens.
    void waitReady()
    {
        for (int i = 0; i < 3000; ++i) {
            if (access(ready_.c_str(), F_OK) == 0) {
                return;
            }
            int status;
            ASSERT_EQ(0, waitpid(pid_, &status, WNOHANG)) << "the stand-in ended early";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the stand-in did not get ready";
    }

    void start(const std::vector<std::string>& args = {})
    {
        launch(args);
        waitReady();
    }

    void setRules(const std::string& text) { writeFileAtomically(rules_, text); }
    std::string journal() { return readFile(journal_); }

    int login(const std::string& user, const std::string& password, uint64_t* userId = nullptr)
    {
        hsd::LoginInput in;
        in.set_user_name(user);
        in.set_password(password);
        hsd::LoginOutput out;
        int rv = HSDILogin(in, out);
        if (userId != nullptr) {
            *userId = out.user_id();
        }
        return rv;
    }

    // The signed-in players, or -1 when the call fails.
    int players(std::vector<std::string>* names, bool* listPresent = nullptr)
    {
        hsd::GetSystemStateInput in;
        in.set_get_players(true);
        hsd::GetSystemStateOutput out;
        int rv = HSDIGetSystemState(in, out);
        if (rv != 0) {
            return rv;
        }
        names->clear();
        for (const hsd::CurrentPlayer& p : out.players().players()) {
            names->push_back(std::to_string(p.user_id()) + ":" + p.username());
        }
        if (listPresent != nullptr) {
            *listPresent = out.has_players();
        }
        return 0;
    }

    int systemState()
    {
        hsd::GetSystemStateInput in;
        in.set_get_players(true);
        hsd::GetSystemStateOutput out;
        return HSDIGetSystemState(in, out);
    }

    int syncState(std::vector<bool>* entries, std::string* lastPath = nullptr,
                  bool* linked = nullptr)
    {
        hsd::GetSyncStateInput in;
        in.set_get_tandrel_sync_settings(true);
        hsd::GetSyncStateOutput out;
        int rv = HSDIGetSyncState(in, out);
        entries->clear();
        for (const hsd::SyncFeatureSettings& s : out.tandrel_sync_settings()) {
            entries->push_back(s.sync_feature_enabled());
            if (lastPath != nullptr) {
                *lastPath = s.sync_feature_path();
            }
        }
        if (linked != nullptr) {
            *linked = out.is_device_linked();
        }
        return rv;
    }

    int setSyncFolder(bool on, int* err, const std::string& path = "/shares/Public/raZuv")
    {
        hsd::UpdateSyncSettingsInput in;
        in.set_user_id(kUserId);
        hsd::SyncFeatureSettingsRequest* c = in.mutable_configure_tandrel_sync();
        c->set_enable_sync_feature(on);
        if (on) {
            c->set_set_sync_feature_path(path);
            c->set_is_archive_storage(true);
        } else {
            c->set_remove_sync_history(true);
        }
        hsd::UpdateSyncSettingsOutput out;
        int rv = HSDIUpdateSyncSettings(in, out);
        *err = out.has_configure_tandrel_sync_err() ? out.configure_tandrel_sync_err() : 12345;
        return rv;
    }

    int registerNode(uint64_t id = kUserId)
    {
        hsd::RegisterStorageNodeInput in;
        in.set_user_id(id);
        return HSDIRegisterStorageNode(in);
    }

    int logout(uint64_t id = kUserId)
    {
        hsd::LogoutInput in;
        in.set_local_user_id(id);
        return HSDILogout(in);
    }

    // A raw connection to the stand-in's named socket.
    int connectRaw()
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, socketPath_.c_str(), sizeof(addr.sun_path) - 1);
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    testsupport::TempDir tmp_{"hsd_standin_test"};
    std::string dir_, rules_, journal_, ready_, socketPath_;
    std::map<std::string, std::string> env_;
    pid_t pid_ = -1;
};

// The sign-in road of the web front end and its undoing, one connection per
// call, with the state carried from call to call.
TEST_F(StandinTest, NineMethodsKeepStateAcrossConnections)
{
    start();
    std::vector<std::string> names;
    bool listPresent = false;
    ASSERT_EQ(0, players(&names, &listPresent));
    EXPECT_TRUE(listPresent);
    EXPECT_TRUE(names.empty()) << "nobody is signed in at start";
    EXPECT_EQ(kNotSignedIn, logout());

    uint64_t id = 0;
    EXPECT_EQ(kBadPassword, login(kUser, "wrong"));
    EXPECT_EQ(kBadPassword, login("someone-else", kPassword));
    ASSERT_EQ(0, login(kUser, kPassword, &id));
    EXPECT_EQ(kUserId, id);
    ASSERT_EQ(0, players(&names));
    EXPECT_EQ(std::vector<std::string>{std::to_string(kUserId) + ":" + kUser}, names);

    hsd::LinkDeviceInput link;
    link.set_user_id(kUserId + 1);
    EXPECT_EQ(kNotSignedIn, HSDILinkDevice(link)) << "another account's user id";
    link.set_user_id(kUserId);
    link.set_device_name("nas-1");
    link.set_is_tovin_device(true);
    link.set_device_class("IoTStorage");
    link.set_os_version("Embedded Linux");
    EXPECT_EQ(0, HSDILinkDevice(link));

    EXPECT_EQ(0, registerNode());
    EXPECT_EQ(kAlreadyRegistered, registerNode()) << "a second registration";

    hsd::UpdateStorageNodeInput node;
    node.set_user_id(kUserId);
    node.set_feature_remote_file_access_enabled(true);
    EXPECT_EQ(0, HSDIUpdateStorageNode(node));

    std::vector<bool> sync;
    std::string path;
    bool linked = false;
    ASSERT_EQ(0, syncState(&sync, &path, &linked));
    EXPECT_TRUE(linked);
    EXPECT_EQ(std::vector<bool>{false}, sync);
    int err = 0;
    ASSERT_EQ(0, setSyncFolder(true, &err));
    EXPECT_EQ(0, err);
    ASSERT_EQ(0, syncState(&sync, &path));
    EXPECT_EQ(std::vector<bool>{true}, sync);
    EXPECT_EQ("/shares/Public/raZuv", path);

    hsd::UnlinkDeviceInput unlink;
    unlink.set_user_id(kUserId);
    EXPECT_EQ(0, HSDIUnlinkDevice(unlink));
    ASSERT_EQ(0, syncState(&sync, nullptr, &linked));
    EXPECT_FALSE(linked);
    EXPECT_EQ(0, registerNode()) << "unlinking ended the storage node";
    ASSERT_EQ(0, setSyncFolder(false, &err));
    ASSERT_EQ(0, syncState(&sync, &path));
    EXPECT_EQ(std::vector<bool>{false}, sync);

    EXPECT_EQ(0, logout());
    EXPECT_EQ(kNotSignedIn, logout());
    ASSERT_EQ(0, players(&names));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(kNotSignedIn, registerNode()) << "signed out";

    // Not one of the nine: UNKNOWN_METHOD, which the client reports as an
    // RPC failure.
    EXPECT_EQ(HSDI_ERROR_RPC_FAILURE, HSDIProbeLanDevices());

    // The flags of UpdateStorageNode are recorded as sent.
    EXPECT_NE(std::string::npos,
              journal().find("call UpdateStorageNode {user_id: " + std::to_string(kUserId) +
                             " feature_remote_file_access_enabled: true} => OK appStatus=0"));
}

// The rules file is re-read on every connection: each rule changes the very
// next answer, and a rule with times=N is used up after N requests.
TEST_F(StandinTest, RuleChangesTheNextAnswer)
{
    start();
    ASSERT_EQ(0, login(kUser, kPassword));
    std::vector<std::string> names;
    std::vector<bool> sync;
    int err = 0;

    setRules("RegisterStorageNode appStatus=-9097\n");
    EXPECT_EQ(kAlreadyRegistered, registerNode());
    EXPECT_EQ(kAlreadyRegistered, registerNode());
    setRules("");
    EXPECT_EQ(0, registerNode()) << "the scripted answer left the state untouched";

    setRules("GetSystemState players=empty\n");
    ASSERT_EQ(0, players(&names));
    EXPECT_TRUE(names.empty());
    bool present = true;
    setRules("GetSystemState players=absent\n");
    ASSERT_EQ(0, players(&names, &present));
    EXPECT_FALSE(present);

    setRules("# three failures, then the normal answer\nGetSystemState appStatus=-1 times=3\n");
    EXPECT_EQ(-1, systemState());
    EXPECT_EQ(-1, systemState());
    EXPECT_EQ(-1, systemState());
    EXPECT_EQ(0, systemState());

    setRules("* appStatus=7\n");
    EXPECT_EQ(7, systemState()) << "a non-negative appStatus still carries the response";

    setRules("GetSyncState tandrel=on,off\n");
    ASSERT_EQ(0, syncState(&sync));
    EXPECT_EQ((std::vector<bool>{true, false}), sync);
    setRules("GetSyncState tandrel=none\n");
    ASSERT_EQ(0, syncState(&sync));
    EXPECT_TRUE(sync.empty());

    setRules("UpdateSyncSettings tandrelErr=-9005\n");
    ASSERT_EQ(0, setSyncFolder(true, &err));
    EXPECT_EQ(-9005, err);
    setRules("");
    ASSERT_EQ(0, syncState(&sync));
    EXPECT_EQ(std::vector<bool>{false}, sync) << "a refused change leaves the folder off";

    setRules("LinkDevice appStatus=-14200\nLogout status=UNKNOWN_METHOD detail=no%20such\n");
    hsd::LinkDeviceInput link;
    link.set_user_id(kUserId);
    EXPECT_EQ(-14200, HSDILinkDevice(link));
    EXPECT_EQ(HSDI_ERROR_RPC_FAILURE, logout());

    // A malformed line is reported in the journal and skipped.
    setRules("Logout bogus\nLogout appStatus=-14118\n");
    EXPECT_EQ(kNotSignedIn, logout());
    EXPECT_NE(std::string::npos,
              journal().find("rules line 1: \"bogus\" is not key=value (ignored)"));
}

// Each wire misbehaviour gives the client the result the RPC client predicts,
// and the stand-in goes on serving afterwards.
TEST_F(StandinTest, WireMisbehavioursGiveTheClientsResult)
{
    start();
    ASSERT_EQ(0, login(kUser, kPassword));
    std::vector<bool> sync;
    std::vector<std::string> names;

    struct Case {
        const char* rule;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        // no status at all: HEADER_ERROR
        {"GetSystemState action=close", [&] { return systemState(); }, HSDI_ERROR_RPC_FAILURE},
        {"Logout action=close", [&] { return logout(); }, HSDI_ERROR_RPC_FAILURE},
        // status OK but the response never comes: BAD_RESPONSE
        {"GetSystemState action=close-after-status", [&] { return systemState(); },
         HSDI_ERROR_RPC_FAILURE},
        {"RegisterStorageNode action=close-after-status", [&] { return registerNode(); },
         HSDI_ERROR_RPC_FAILURE},
        // response cut off, also an empty one whose length claims more
        {"GetSyncState action=truncate", [&] { return syncState(&sync); }, HSDI_ERROR_RPC_FAILURE},
        {"Logout action=truncate", [&] { return logout(); }, HSDI_ERROR_RPC_FAILURE},
        // status frame cut off (no response is due after a negative appStatus)
        {"Logout appStatus=-3 action=truncate", [&] { return logout(); }, HSDI_ERROR_RPC_FAILURE},
        // a required field missing: BAD_RESPONSE (HEADER_ERROR for the status)
        {"Login action=missing-field", [&] { return login(kUser, kPassword); },
         HSDI_ERROR_RPC_FAILURE},
        {"GetSyncState action=missing-field", [&] { return syncState(&sync); },
         HSDI_ERROR_RPC_FAILURE},
        {"GetSystemState action=missing-field", [&] { return players(&names); },
         HSDI_ERROR_RPC_FAILURE},
        {"Logout appStatus=-3 action=missing-field", [&] { return logout(); },
         HSDI_ERROR_RPC_FAILURE},
        // a status number outside the enumeration does not parse
        {"GetSystemState status=8", [&] { return systemState(); }, HSDI_ERROR_RPC_FAILURE},
        {"GetSystemState status=BAD_REQUEST_SERVER appStatus=0", [&] { return systemState(); },
         HSDI_ERROR_RPC_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        setRules(std::string(c.rule) + " times=1\n");
        EXPECT_EQ(c.expected, c.call());
        EXPECT_EQ(0, systemState()) << "the stand-in stopped serving";
    }

    // A late answer is still an answer.
    setRules("GetSystemState delay=400 times=1\n");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, systemState());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
}

// action=hang: the request is read, then nothing comes back and the
// connection stays open (longer than the stand-in's silence limit) until the
// peer closes it; other connections are served meanwhile.
TEST_F(StandinTest, HangHoldsTheConnectionUntilThePeerLeaves)
{
    env_["HSD_STANDIN_IO_TIMEOUT_MS"] = "300";
    start();
    setRules("GetSystemState action=hang times=1\n");
    int fd = connectRaw();
    ASSERT_GE(fd, 0);
    hsd::GetSystemStateInput in;
    in.set_get_players(true);
    const std::string request = headerFrame("GetSystemState") + frame(in.SerializeAsString());
    ASSERT_EQ(static_cast<ssize_t>(request.size()), send(fd, request.data(), request.size(), 0));

    // The rule is used up once the held request is in the journal.
    const std::string held = " call GetSystemState {get_players: true} => action=hang ";
    for (int i = 0; i < 500 && journal().find(held) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(std::string::npos, journal().find(held)) << journal();
    EXPECT_EQ(0, systemState()) << "the next request is answered meanwhile";
    struct pollfd p = {fd, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 800)) << "the held connection got a reply or was closed";
    EXPECT_EQ(std::string::npos, journal().find(" hang GetSystemState ended"));

    close(fd);
    for (int i = 0; i < 500 && journal().find(" hang GetSystemState ended") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(std::string::npos,
              journal().find(" hang GetSystemState ended: the peer closed the connection"))
        << journal();
    EXPECT_EQ(0, systemState());
}

// trickle=MS: the whole reply goes out one byte at a time, each byte no
// sooner than MS after the one before, for longer in all than the
// stand-in's silence limit; the method takes effect as for any answer.
TEST_F(StandinTest, TrickleSendsTheWholeReplyByteByByte)
{
    env_["HSD_STANDIN_IO_TIMEOUT_MS"] = "300";
    start();
    const int trickleMs = 100;
    setRules("Login trickle=" + std::to_string(trickleMs) + " times=1\n");
    int fd = connectRaw();
    ASSERT_GE(fd, 0);
    hsd::LoginInput in;
    in.set_user_name(kUser);
    in.set_password(kPassword);
    const std::string request = headerFrame("Login") + frame(in.SerializeAsString());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(static_cast<ssize_t>(request.size()), send(fd, request.data(), request.size(), 0));

    RpcStatus status;
    status.set_status(RpcStatus::OK);
    status.set_appstatus(0);
    hsd::LoginOutput out;
    out.set_user_id(kUserId);
    const std::string expected = frame(status.SerializeAsString()) + frame(out.SerializeAsString());
    std::string got;
    char buf[256];
    ssize_t n;
    while (got.size() < expected.size() && (n = recv(fd, buf, sizeof(buf), 0)) > 0) {
        got.append(buf, static_cast<size_t>(n));
        // The k-th byte leaves k times MS after the request at the soonest.
        const auto elapsed = std::chrono::steady_clock::now() - sent;
        EXPECT_GE(elapsed, std::chrono::milliseconds(trickleMs) * got.size())
            << got.size() << " bytes";
    }
    close(fd);
    EXPECT_EQ(testsupport::toHex(expected), testsupport::toHex(got));
    EXPECT_GT(expected.size() * trickleMs, 300u) << "longer than the silence limit";

    std::vector<std::string> names;
    ASSERT_EQ(0, players(&names));
    EXPECT_EQ(std::vector<std::string>{std::to_string(kUserId) + ":" + kUser}, names);
    EXPECT_NE(std::string::npos,
              journal().find(" trickle=100ms rule=\"Login trickle=100 times=1\""))
        << journal();
}

// Garbage, oversized lengths, half requests and vanishing or silent peers end
// their own connection only.
TEST_F(StandinTest, BadInputEndsOnlyThatConnection)
{
    env_["HSD_STANDIN_IO_TIMEOUT_MS"] = "2000";
    start();

    // A silent peer holds its connection while others are served.
    int silent = connectRaw();
    ASSERT_GE(silent, 0);

    const std::string inputs[] = {
        "",                                                      // connect and go
        std::string("\xff\xff\xff\xff\xff\xff\xff", 7),          // not a varint
        std::string("\xff\xff\xff\xff\x0f", 5),                  // length 2^32-1
        std::string("\xf0\xff\xff\xff\x07", 5) + "abc",          // ~2 GiB frame, peer leaves
        std::string("\x05\x0a\x09Log", 6),                       // header cut short
        headerFrame("Login"),                                    // header, no request
        headerFrame("Login") + frame(""),                        // request without user_name
        headerFrame("Login") + std::string("\x03\x12\x05x", 4),  // broken request
    };
    for (const std::string& bytes : inputs) {
        int fd = connectRaw();
        ASSERT_GE(fd, 0);
        if (!bytes.empty()) {
            ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
        }
        close(fd);
        EXPECT_EQ(0, systemState()) << "after input of " << bytes.size() << " bytes";
    }
    close(silent);
    EXPECT_EQ(0, systemState());
    // Each bad connection leaves one line, written by its own thread.
    for (int i = 0; i < 500 && countOf(journal(), " bad ") < 9; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(9u, countOf(journal(), " bad ")) << journal();
}

// The journal records every request's fields with the password masked, and
// in the clear only when asked to.
TEST_F(StandinTest, JournalMasksThePassword)
{
    start();
    ASSERT_EQ(kBadPassword, login(kUser, "typo-Pw"));
    ASSERT_EQ(0, login(kUser, kPassword));
    const std::string j = journal();
    EXPECT_EQ(std::string::npos, j.find(kPassword));
    EXPECT_EQ(std::string::npos, j.find("typo-Pw"));
    EXPECT_NE(std::string::npos,
              j.find("call Login {user_name: \"owner@example.com\" password: \"***\"} => OK "
                     "appStatus=-14101"));
    EXPECT_NE(std::string::npos,
              j.find("call Login {user_name: \"owner@example.com\" password: \"***\"} => OK "
                     "appStatus=0"));
}

TEST_F(StandinTest, JournalShowsThePasswordWhenAsked)
{
    env_["HSD_STANDIN_JOURNAL_PASSWORDS"] = "1";
    start();
    ASSERT_EQ(0, login(kUser, kPassword));
    EXPECT_NE(std::string::npos, journal().find("password: \"s3cret-Pw\""));
}

// Started as the launcher starts the daemon: the journal goes into the data
// folder (the first argument) and records arguments, folder and descriptors.
TEST_F(StandinTest, LauncherStartIsRecorded)
{
    const std::string data = dir_ + "/temp/SyncAgent";
    ASSERT_EQ(0, system(("mkdir -p '" + data + "'").c_str()));
    env_["HSD_STANDIN_JOURNAL"] = "";
    start({data, "", "0"});
    ASSERT_EQ(0, systemState());
    const std::string j = readFile(data + "/hsd-standin.journal");
    EXPECT_NE(std::string::npos,
              j.find(" args=[\"" HSD_STANDIN_PROGRAM "\", \"" + data + "\", \"\", \"0\"]"))
        << j;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    EXPECT_NE(std::string::npos, j.find(std::string(" cwd=\"") + cwd + "\""));
    EXPECT_NE(std::string::npos, j.find(" fd1=/dev/null fd2=/dev/null")) << j;
    EXPECT_NE(std::string::npos, j.find(" listen socket=\"" + socketPath_ + "\""));
    EXPECT_NE(std::string::npos,
              j.find(" call GetSystemState {get_players: true} => OK appStatus=0"));
}

// "Listen delay=" in the rules file: nothing listens until the delay is over,
// so the client sees a daemon that does not run.
TEST_F(StandinTest, ListensOnlyAfterTheStartDelay)
{
    setRules("Listen delay=1500\n");
    launch();
    EXPECT_EQ(VPL_ERR_SOCKET_UNAVAILABLE, systemState());
    waitReady();
    EXPECT_EQ(0, systemState());
    EXPECT_NE(std::string::npos, journal().find("wait 1500ms before listening"));
}

// The TCP alternative: the handshake byte first, then the same service.
TEST_F(StandinTest, ServesLoopbackTcpAfterTheHandshakeByte)
{
    env_["HSD_STANDIN_TCP_PORT"] = "0";
    start();
    std::string ready = readFile(ready_);
    size_t at = ready.find("tcp ");
    ASSERT_NE(std::string::npos, at) << ready;
    const int port = atoi(ready.c_str() + at + 4);
    ASSERT_GT(port, 0);

    // Without the handshake byte the connection is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, connect(fd, reinterpret_cast<struct sockaddr*>(&sin), sizeof(sin)));
    const std::string noHandshake = headerFrame("GetSystemState") + frame("");
    ASSERT_EQ(static_cast<ssize_t>(noHandshake.size()),
              send(fd, noHandshake.data(), noHandshake.size(), 0));
    char byte;
    EXPECT_LE(recv(fd, &byte, 1, 0), 0) << "no answer without the handshake";
    close(fd);

    VPLSocket_addr_t addr;
    memset(&addr, 0, sizeof(addr));
    addr.family = AF_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    addr.port = htons(static_cast<uint16_t>(port));
    HSDIClient_SetRemoteSocket(addr);
    uint64_t id = 0;
    EXPECT_EQ(0, login(kUser, kPassword, &id));
    EXPECT_EQ(kUserId, id);
    // Back on the named socket, the same state.
    HSDIClient_SetTestInstanceNum(static_cast<int>(getpid()));
    std::vector<std::string> names;
    ASSERT_EQ(0, players(&names));
    EXPECT_EQ(1u, names.size());
    EXPECT_NE(std::string::npos, journal().find("bad tcp connection without the handshake byte"));
}

}  // namespace
