// System state, sign-in and storage-node messages of the daemon interface:
// the exact bytes the launcher and the web front end send, what they read
// back, and which replies the RPC layer must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hsdi_rpc.pb.h"
#include "testsupport/wire_table.h"

namespace {

using testsupport::hexBytes;
using testsupport::toHex;
using testsupport::Wire;
using testsupport::WireOf;

// This is the whole expected encoding of each message below whose only set field is a user_id of 1
// in field 1.
const char kUser1[] = "09 01 00 00 00 00 00 00 00";  // fixed64 field 1 = 1

// One table row: a failure label, a callable returning the message's bytes as hex, and the hex
// text those bytes must equal.
struct Encoding {
    const char* what;
    std::function<std::string()> write;
    std::string expected;
};

TEST(HsdiSystemAccountWire, RequestsEncodeToTheirExactBytes)
{
    // get_players is field 2, and setting it false still writes "10 00" because a set field is
    // present whatever its value. local_user_id of LogoutInput is fixed64 field 2 (tag 0x11).
    // warn_if_no_user is field 9 ("48"). include_linked is field 4, written although false. A
    // sint32 of 1 zig-zags to 2.
    const Encoding rows[] = {
        {"GetSystemStateInput probe (get_players)",
         WireOf<hsd::GetSystemStateInput>([](auto& m) { m.set_get_players(true); }), "10 01"},
        {"GetSystemStateInput flag set to its default is still written",
         WireOf<hsd::GetSystemStateInput>([](auto& m) { m.set_get_players(false); }), "10 00"},
        {"LoginInput with user_name only",
         WireOf<hsd::LoginInput>([](auto& m) { m.set_user_name("xy"); }), "12 02 78 79"},
        {"LoginInput with an empty password keeps the field", WireOf<hsd::LoginInput>([](auto& m) {
             // user_name is field 2 and password is field 3. The empty string gives length 0 but
             // keeps the field.
             m.set_user_name("xy");
             m.set_password("");
         }),
         "12 02 78 79 1a 00"},
        {"LogoutInput of the sign-out",
         WireOf<hsd::LogoutInput>([](auto& m) { m.set_local_user_id(1); }),
         "11 01 00 00 00 00 00 00 00"},
        {"LogoutInput warn_if_no_user false",
         WireOf<hsd::LogoutInput>([](auto& m) { m.set_warn_if_no_user(false); }), "48 00"},
        {"RegisterStorageNodeInput of the sign-in",
         WireOf<hsd::RegisterStorageNodeInput>([](auto& m) { m.set_user_id(1); }), kUser1},
        {"UpdateStorageNodeInput of the sign-in", WireOf<hsd::UpdateStorageNodeInput>([](auto& m) {
             // feature_remote_file_access_enabled is field 5 ("28 01"), after the fixed64 user_id.
             m.set_user_id(1);
             m.set_feature_remote_file_access_enabled(true);
         }),
         std::string(kUser1) + " 28 01"},
        {"UpdateStorageNodeInput: field 8 (declared sixth) after field 6",
         WireOf<hsd::UpdateStorageNodeInput>([](auto& m) {
             // The folder entry is field 6 ("32", length 4): is_user false as "18 00" and
             // is_allowed as "20 01". Both mutable_ calls reach the same record.
             // feature_my_storage_server_enabled is field 8 ("40 01"), written after it.
             m.set_user_id(1);
             m.set_feature_my_storage_server_enabled(true);
             m.mutable_add_remotefile_access_control_dir()->set_is_user(false);
             m.mutable_add_remotefile_access_control_dir()->set_is_allowed(true);
         }),
         std::string(kUser1) + " 32 04 18 00 20 01 40 01"},
        {"GetPersonalCloudStateInput: repeated fixed64 written unpacked",
         WireOf<hsd::GetPersonalCloudStateInput>([](auto& m) {
             // Each value of the repeated fixed64 field 4 gets its own tag 0x21 and eight bytes.
             // only_use_cache is field 5 and follows them.
             m.set_user_id(1);
             m.set_only_use_cache(true);
             m.add_get_device_connection_status(2);
             m.add_get_device_connection_status(3);
         }),
         std::string(kUser1) + " 21 02 00 00 00 00 00 00 00 21 03 00 00 00 00 00 00 00 28 01"},
        {"InfraHttpRequestInput with its required fields",
         WireOf<hsd::InfraHttpRequestInput>([](auto& m) {
             // service OPS is written as 1 in field 2, secure is field 3, and url_suffix is field
             // 5 ("2a").
             m.set_service(hsd::INFRA_HTTP_SERVICE_OPS);
             m.set_secure(true);
             m.set_url_suffix("x");
         }),
         "10 01 18 01 2a 01 78"},
        {"ExternalLoginInput with one credential attribute",
         WireOf<hsd::ExternalLoginInput>([](auto& m) {
             // The attribute list is field 2 ("12 06": key in field 1, value in field 2) and
             // provider_name is field 4, so "p" comes last.
             m.set_provider_name("p");
             hsd::ExternalCredentialAttribute* a = m.add_credential_attributes();
             a->set_key("k");
             a->set_value("v");
         }),
         "12 06 0a 01 6b 12 01 76 22 01 70"},
        {"ListLanDevicesInput: presence, not value, decides",
         WireOf<hsd::ListLanDevicesInput>([](auto& m) { m.set_include_linked(false); }), "20 00"},
        {"UpdateSystemStateInput sint32 field 8 = 1 (zig-zag)",
         WireOf<hsd::UpdateSystemStateInput>(
             [](auto& m) { m.set_background_mode_interval_sec(1); }),
         "40 02"},
    };
    // The expected text is parsed and re-rendered before comparing, so it matches the form write()
    // returns. A failing row does not stop the loop.
    for (const Encoding& r : rows)
        EXPECT_EQ(toHex(hexBytes(r.expected.c_str())), r.write()) << r.what;
}

TEST(HsdiSystemAccountWire, RepliesAndRecordsEncodeToTheirExactBytes)
{
    // device_id is fixed64 field 4 (tag 0x21). Field 25 needs a two-byte tag: 200 gives 0x48 with
    // the continuation bit, then 0x01. A sint32 -1 zig-zags to 1, so both field-12 rows take one
    // value byte, while the int32 response_code -1 takes ten.
    const Encoding rows[] = {
        {"GetSystemStateOutput device_id 1",
         WireOf<hsd::GetSystemStateOutput>([](auto& m) { m.set_device_id(1); }),
         "21 01 00 00 00 00 00 00 00"},
        {"GetSystemStateOutput with one player", WireOf<hsd::GetSystemStateOutput>([](auto& m) {
             // players is field 2 ("12 0b", 11 bytes). It holds one player as field 1 ("0a 09"),
             // whose nine bytes are the fixed64 user_id.
             m.mutable_players()->add_players()->set_user_id(1);
         }),
         "12 0b 0a 09 09 01 00 00 00 00 00 00 00"},
        {"GetSystemStateOutput two-byte tag of field 25",
         WireOf<hsd::GetSystemStateOutput>([](auto& m) { m.set_pd_instance_id_num(1); }),
         "c8 01 01"},
        {"GetSystemStateOutput sint32 field 12 = -1",
         WireOf<hsd::GetSystemStateOutput>([](auto& m) { m.set_background_mode_interval_sec(-1); }),
         "60 01"},
        {"UlvoAdapterWarnings field 16",
         WireOf<hsd::UlvoAdapterWarnings>([](auto& m) { m.set_magic_packet_not_supported(true); }),
         "80 01 01"},
        {"UpdateSystemStateOutput do_shutdown -1",
         WireOf<hsd::UpdateSystemStateOutput>([](auto& m) { m.set_do_shutdown(-1); }), "60 01"},
        {"LoginOutput", WireOf<hsd::LoginOutput>([](auto& m) { m.set_user_id(1); }), kUser1},
        {"InfraHttpRequestOutput int32 -1 takes ten value bytes",
         WireOf<hsd::InfraHttpRequestOutput>([](auto& m) { m.set_response_code(-1); }),
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"DeviceConnectionStatus with all three fields",
         WireOf<hsd::DeviceConnectionStatus>([](auto& m) {
             // state ONLINE is 2, standby_since 300 is "ac 02", and updating is true, in fields 1
             // to 3.
             m.set_state(hsd::DEVICE_CONNECTION_ONLINE);
             m.set_standby_since(300);
             m.set_updating(true);
         }),
         "08 02 10 ac 02 18 01"},
        {"StorageNodeInfo nested in GetPersonalCloudStateOutput",
         WireOf<hsd::GetPersonalCloudStateOutput>([](auto& m) {
             // The node is field 3 with length 13: nine bytes of fixed64 device_id plus the
             // four-byte status record, which is itself field 3 of the node.
             hsd::StorageNodeInfo* n = m.add_storage_nodes();
             n->set_device_id(5);
             n->mutable_status()->set_state(hsd::DEVICE_CONNECTION_ONLINE);
         }),
         "1a 0d 09 05 00 00 00 00 00 00 00 1a 02 08 02"},
        {"GetPersonalCloudStateOutput uint64 1024",
         WireOf<hsd::GetPersonalCloudStateOutput>(
             [](auto& m) { m.set_infra_storage_used_bytes(1024); }),
         "08 80 08"},
    };
    // In the last row 1024 encodes as "80 08": seven zero bits with the continuation bit, then
    // 1024 >> 7 = 8.
    for (const Encoding& r : rows)
        EXPECT_EQ(toHex(hexBytes(r.expected.c_str())), r.write()) << r.what;
}

TEST(HsdiSystemAccountWire, LoginInputIsWrittenInNumberOrderAndReadInAnyOrder)
{
    hsd::LoginInput m;
    // player_index 0 is written as "08 00", and skip_if_already_correct false as "28 00", since
    // setting a field marks it present.
    m.set_player_index(0);
    m.set_user_name("a");
    m.set_password("b");
    m.set_pairing_token("c");
    m.set_ac_eula_agreed(true);
    m.set_skip_if_already_correct(false);
    m.set_hardware_info("d");
    m.set_user_namespace("e");
    // Declared 1, 2, 3, 15, 14, 5, 16, 17; written 1, 2, 3, 5, 14, 15, 16, 17.
    const char kWire[] = "08 00 12 01 61 1a 01 62 28 00 70 01 7a 01 63 82 01 01 64 8a 01 01 65";
    EXPECT_EQ(toHex(hexBytes(kWire)), Wire(m));

    hsd::LoginInput back;
    ASSERT_TRUE(back.ParseFromString(
        hexBytes("8a 01 01 65 82 01 01 64 7a 01 63 70 01 28 00 1a 01 62 12 01 61 08 00")));
    EXPECT_EQ(m.SerializeAsString(), back.SerializeAsString());
    // false was on the wire, so it overrides the declared default true.
    EXPECT_FALSE(back.skip_if_already_correct());
}

TEST(HsdiSystemAccountRead, SignedInPlayerIsReadFromGetSystemStateOutput)
{
    // Two players: user 1 "ab", then user 2; the first one is the signed-in account.
    hsd::GetSystemStateOutput out;
    // Field 2 is 26 bytes long. It holds a 13-byte player (user_id 1 and username "ab" as field 2)
    // and a 9-byte player holding only user_id 2.
    ASSERT_TRUE(
        out.ParseFromString(hexBytes("12 1a"
                                     " 0a 0d 09 01 00 00 00 00 00 00 00 12 02 61 62"
                                     " 0a 09 09 02 00 00 00 00 00 00 00")));
    ASSERT_EQ(2, out.players().players_size());
    EXPECT_EQ("ab", out.players().players(0).username());
    EXPECT_EQ(1u, out.players().players(0).user_id());
    EXPECT_EQ(2u, out.players().players(1).user_id());
    // The field is itself named has_elevated_privileges, so its presence test is
    // has_has_elevated_privileges. It is absent here, and its value reads false.
    EXPECT_FALSE(out.players().players(0).has_has_elevated_privileges());
    EXPECT_FALSE(out.players().players(0).has_elevated_privileges());

    // Nobody signed in: no players field at all.
    hsd::GetSystemStateOutput none;
    // Only device_id is present. players() returns an empty record without making the field
    // present.
    ASSERT_TRUE(none.ParseFromString(hexBytes("21 01 00 00 00 00 00 00 00")));
    EXPECT_FALSE(none.has_players());
    EXPECT_EQ(0, none.players().players_size());
}

TEST(HsdiSystemAccountPresence, DeclaredDefaultsReadWithoutBeingWritten)
{
    hsd::LoginInput login;
    // The declared default true reads back, but the field is absent, so nothing is written for it.
    EXPECT_TRUE(login.skip_if_already_correct());
    EXPECT_FALSE(login.has_skip_if_already_correct());
    EXPECT_EQ(0, login.player_index());
    EXPECT_EQ(0u, login.ByteSizeLong());
    EXPECT_FALSE(login.IsInitialized());  // user_name is required
    // An explicit false is present and written as field 5 with value 0.
    login.set_skip_if_already_correct(false);
    EXPECT_EQ("28 00", Wire(login));
    login.Clear();
    EXPECT_TRUE(login.skip_if_already_correct());
    EXPECT_FALSE(login.has_skip_if_already_correct());
    login.set_password("p");
    // A password alone does not satisfy the required user_name.
    EXPECT_FALSE(login.IsInitialized());
    login.set_user_name("u");
    EXPECT_TRUE(login.IsInitialized());

    hsd::LogoutInput logout;
    // No field is required here, and the default true of warn_if_no_user adds no bytes.
    EXPECT_TRUE(logout.warn_if_no_user());
    EXPECT_TRUE(logout.IsInitialized());
    EXPECT_EQ(0u, logout.ByteSizeLong());

    // secure reads true but is required: it must be set to be sent.
    hsd::InfraHttpRequestInput http;
    http.set_service(hsd::INFRA_HTTP_SERVICE_OPS);
    http.set_url_suffix("x");
    EXPECT_TRUE(http.secure());
    // method is unset and reads GET.
    EXPECT_EQ(hsd::INFRA_HTTP_METHOD_GET, http.method());
    EXPECT_FALSE(http.has_method());
    EXPECT_FALSE(http.IsInitialized());
    http.set_secure(true);
    EXPECT_TRUE(http.IsInitialized());

    hsd::GetInfraHttpInfoInput info;
    // "10 04" sets field 2, service, to VCS (4). secure reads its default true without having been
    // sent, and the record is incomplete. After Clear, service reads OPS and is absent.
    ASSERT_TRUE(info.ParsePartialFromString(hexBytes("10 04")));
    EXPECT_EQ(hsd::INFRA_HTTP_SERVICE_VCS, info.service());
    EXPECT_TRUE(info.secure());
    EXPECT_FALSE(info.IsInitialized());
    info.Clear();
    EXPECT_EQ(hsd::INFRA_HTTP_SERVICE_OPS, info.service());
    EXPECT_FALSE(info.has_service());

    // Enumerations without a declared default read their first value.
    hsd::LoggedOutUser logged_out;
    EXPECT_EQ(hsd::LOGOUT_REASON_UNSPECIFIED, logged_out.reason());
    EXPECT_EQ(hsd::POWER_NO_SYNC, hsd::PowerStatus().power_mode());
    EXPECT_EQ(hsd::ULVO_STATUS_SUMMARY_INACTIVE, hsd::UlvoOverallStatus().summary());
    EXPECT_EQ(hsd::LAN_DEVICE_TYPE_CLOUD_NODE, hsd::LanDeviceInfo().type());
    EXPECT_EQ(hsd::LAN_INTERFACE_TYPE_USB3, hsd::LanDeviceRouteInfo().type());
}

TEST(HsdiSystemAccountRequired, MissingRequiredFieldsAreNamedByPath)
{
    // build points the out-parameter at the message under test and returns whether the setup
    // succeeded; in one row that setup is a parse. missing is the exact error text expected.
    struct Row {
        const char* what;
        std::function<bool(google::protobuf::Message**)> build;
        const char* missing;
    };
    hsd::GetSystemStateOutput state;
    hsd::LoggedOutUser logged_out;
    hsd::UpdateStorageNodeInput update;
    hsd::ExternalLoginInput external;
    hsd::GetPersonalCloudStateOutput cloud;
    hsd::GetSystemStateOutput disk;
    const Row rows[] = {
        {"first player without user_id",
         [&](google::protobuf::Message** m) {
             *m = &state;
             // A players record holding one player with only username "a" (field 2). The partial
             // parse accepts it.
             return state.ParsePartialFromString(hexBytes("12 05 0a 03 12 01 61"));
         },
         "players.players[0].user_id"},
        {"LoggedOutUser with only user_id",
         [&](google::protobuf::Message** m) {
             *m = &logged_out;
             // Both missing fields appear in one string, separated by ", ".
             logged_out.set_user_id(1);
             return true;
         },
         "username, reason"},
        {"folder entry obtained for writing and left empty",
         [&](google::protobuf::Message** m) {
             *m = &update;
             update.set_user_id(1);
             // mutable_ alone makes the entry present, so its two required flags count as missing.
             update.mutable_add_remotefile_access_control_dir();
             return true;
         },
         "add_remotefile_access_control_dir.is_user, add_remotefile_access_control_dir.is_allowed"},
        {"credential attribute without value",
         [&](google::protobuf::Message** m) {
             *m = &external;
             external.set_provider_name("p");
             // The key is set and the value is not.
             external.add_credential_attributes()->set_key("k");
             return true;
         },
         "credential_attributes[0].value"},
        {"second storage node without device_id",
         [&](google::protobuf::Message** m) {
             *m = &cloud;
             // The first node is complete. The second has a status but no device_id, and the
             // device_connection_status entry has no state.
             hsd::StorageNodeInfo* a = cloud.add_storage_nodes();
             a->set_device_id(1);
             a->mutable_status()->set_state(hsd::DEVICE_CONNECTION_ONLINE);
             cloud.add_storage_nodes()->mutable_status()->set_state(hsd::DEVICE_CONNECTION_ONLINE);
             cloud.add_device_connection_status();  // incomplete too, listed after
             return true;
         },
         "storage_nodes[1].device_id, device_connection_status[0].state"},
        {"present disk_info without free_space_bytes",
         [&](google::protobuf::Message** m) {
             *m = &disk;
             disk.mutable_network_info();  // present but empty: no required field
             // total_size_bytes is set while free_space_bytes is not, so only this nested record
             // is reported.
             disk.mutable_disk_info()->set_total_size_bytes(1);
             return true;
         },
         "disk_info.free_space_bytes"},
    };
    for (const Row& r : rows) {
        google::protobuf::Message* m = nullptr;
        ASSERT_TRUE(r.build(&m)) << r.what;
        EXPECT_FALSE(m->IsInitialized()) << r.what;
        EXPECT_EQ(r.missing, m->InitializationErrorString()) << r.what;
        // What cannot be sent cannot be read either: the checked parse refuses it.
        std::unique_ptr<google::protobuf::Message> copy(m->New());
        // The partial serialization writes whatever is there, and the checked parse refuses it
        // because a required field is absent.
        EXPECT_FALSE(copy->ParseFromString(m->SerializePartialAsString())) << r.what;
    }

    // Reading an absent folder entry does not create it.
    hsd::UpdateStorageNodeInput clean;
    clean.set_user_id(1);
    // The const accessor, named after the field add_remotefile_access_control_dir, returns a
    // default record without making it present, so the message stays complete.
    EXPECT_FALSE(clean.add_remotefile_access_control_dir().is_allowed());
    EXPECT_TRUE(clean.IsInitialized());
}

TEST(HsdiSystemAccountEnums, UndefinedNumbersStayAbsentAndAreWrittenBack)
{
    // absent checks after the parse that the undefined number left the field unset, and for some
    // rows what the field reads instead.
    struct Row {
        const char* what;
        google::protobuf::Message* msg;
        const char* in;
        const char* out;   // written again: known fields first, then the kept ones
        bool initialized;  // after the parse
        std::function<bool()> absent;
    };
    hsd::UlvoOverallStatus overall;
    hsd::UlvoAdapterStatus adapter;
    hsd::InfraHttpRequestInput http;
    hsd::GetLocalHttpInfoInput local;
    hsd::DeviceConnectionStatus conn;
    hsd::LanDeviceInfo lan;
    hsd::LanDeviceRouteInfo route;
    // Undefined numbers go to the unknown set and are written after the known fields. For example,
    // adapter summary 3 (field 4) is written after the guid in field 1. Required fields left
    // absent make the record incomplete, whereas the optional method and summary leave it
    // complete.
    const Row rows[] = {
        {"required summary 2", &overall, "08 02", "08 02", false,
         [&] { return !overall.has_summary(); }},
        {"optional summary 3, before the guid", &adapter, "20 03 0a 01 67", "0a 01 67 20 03", true,
         [&] {
             return !adapter.has_summary() &&
                    adapter.summary() == hsd::ULVO_STATUS_SUMMARY_INACTIVE;
         }},
        {"optional method 3", &http, "10 01 18 01 20 03 2a 01 78", "10 01 18 01 2a 01 78 20 03",
         true, [&] { return !http.has_method() && http.method() == hsd::INFRA_HTTP_METHOD_GET; }},
        {"required local service 2", &local, "10 02 09 01 00 00 00 00 00 00 00",
         "09 01 00 00 00 00 00 00 00 10 02", false, [&] { return !local.has_service(); }},
        {"required connection state 4", &conn, "08 04", "08 04", false,
         [&] { return conn.state() == hsd::DEVICE_CONNECTION_OFFLINE && !conn.has_state(); }},
        {"required LAN device type 2", &lan, "08 02 12 01 75 1a 01 6e 2a 02 08 03",
         "12 01 75 1a 01 6e 2a 02 08 03 08 02", false, [&] { return !lan.has_type(); }},
        {"route interface 4", &route, "08 04", "08 04", false, [&] { return !route.has_type(); }},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(r.msg->ParsePartialFromString(hexBytes(r.in))) << r.what;
        EXPECT_TRUE(r.absent()) << r.what;
        EXPECT_EQ(r.initialized, r.msg->IsInitialized()) << r.what;
        EXPECT_EQ(toHex(hexBytes(r.out)), Wire(*r.msg)) << r.what;
    }
    // WIFI (3) is a defined interface type.
    EXPECT_EQ(hsd::LAN_INTERFACE_TYPE_WIFI, lan.route_info().type());

    // A required enumeration deep in a reply makes the whole reply unreadable.
    hsd::GetSystemStateOutput state;
    // logged_out_users is field 13 ("6a", length 14): user_id, username "u", then reason 8 ("18
    // 08"), which is undefined.
    const std::string reason8 = hexBytes("6a 0e 09 01 00 00 00 00 00 00 00 12 01 75 18 08");
    // The checked parse refuses the missing required reason. The partial parse keeps 8 as unknown
    // inside the nested record, where it was already last, so the rewrite equals the input.
    EXPECT_FALSE(state.ParseFromString(reason8));
    ASSERT_TRUE(state.ParsePartialFromString(reason8));
    EXPECT_FALSE(state.logged_out_users(0).has_reason());
    EXPECT_EQ(toHex(reason8), Wire(state));
}

TEST(HsdiSystemAccountWire, UnknownFieldsAndPackedIdentifiersSurvive)
{
    // Field 4 is a gap in LoginInput: kept and written after the known fields.
    hsd::LoginInput login;
    // "20 07" is kept as unknown and moves behind the known user_name. The checked parse passes
    // because user_name is present.
    ASSERT_TRUE(login.ParseFromString(hexBytes("20 07 12 01 61")));
    EXPECT_EQ("12 01 61 20 07", Wire(login));

    // UpdateSystemStateOutput defines no 13 and no 23.
    hsd::UpdateSystemStateOutput update;
    // "68 01" is field 13 and "b8 01" is field 23 (184 = 23 << 3). The known field 12 comes first,
    // and the unknown ones follow in arrival order.
    ASSERT_TRUE(update.ParseFromString(hexBytes("68 01 b8 01 05 60 01")));
    EXPECT_EQ("60 01 68 01 b8 01 05", Wire(update));

    // A packed run of fixed64 identifiers is read and written back unpacked.
    hsd::GetPersonalCloudStateInput cloud;
    // Field 4 arrives packed ("22", length 16, two ids) and is written back with one tag 0x21 per
    // id.
    ASSERT_TRUE(cloud.ParsePartialFromString(
        hexBytes("22 10 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00")));
    ASSERT_EQ(2, cloud.get_device_connection_status_size());
    EXPECT_EQ(2u, cloud.get_device_connection_status(0));
    EXPECT_EQ(3u, cloud.get_device_connection_status(1));
    EXPECT_EQ("21 02 00 00 00 00 00 00 00 21 03 00 00 00 00 00 00 00", Wire(cloud));

    // bytes carries anything; the field-less messages keep what they receive.
    hsd::CreateAcceptedPairingTokenInput token;
    token.set_user_id(1);
    // The explicit length 2 keeps the NUL byte as data. The 0xFF byte also comes back unchanged.
    token.set_hardware_info(std::string("\x00\xFF", 2));
    hsd::CreateAcceptedPairingTokenInput token_back;
    ASSERT_TRUE(token_back.ParseFromString(token.SerializeAsString()));
    EXPECT_EQ(std::string("\x00\xFF", 2), token_back.hardware_info());

    hsd::NoParamResponse empty;
    EXPECT_EQ(0u, empty.ByteSizeLong());
    // NoParamResponse declares no field, yet it stores "08 01" as unknown and writes it back.
    ASSERT_TRUE(empty.ParseFromString(hexBytes("08 01")));
    EXPECT_EQ("08 01", Wire(empty));
}

TEST(HsdiSystemAccountAccessors, NamesTheCallersUse)
{
    hsd::CurrentPlayer player;
    player.set_username("u");
    player.set_has_elevated_privileges(true);
    // The field is named has_elevated_privileges, so its presence test doubles the prefix.
    EXPECT_TRUE(player.has_has_elevated_privileges());

    hsd::ExternalLoginOutput ext;
    // Fields named UserName and PairingToken get all-lower-case accessors.
    ext.set_username("n");      // field UserName
    ext.set_pairingtoken("t");  // field PairingToken
    EXPECT_EQ("n", ext.username());
    EXPECT_EQ("t", ext.pairingtoken());

    hsd::ExternalLoginInput in;
    // The trailing underscore stands in for the field name namespace, which would clash with the
    // C++ keyword.
    in.set_namespace_("ns");  // field namespace, a C++ keyword
    EXPECT_TRUE(in.has_namespace_());
    EXPECT_EQ("ns", in.namespace_());
    EXPECT_EQ("u", player.username());
}

}  // namespace
