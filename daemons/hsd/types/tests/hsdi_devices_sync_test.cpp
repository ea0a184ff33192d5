// Wire form of the dataset, device, storage, app-state, sync-settings and
// software-update messages of the daemon interface: what the web front end
// sends, what replies must carry to parse, and what unknown input keeps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hsdi_rpc.pb.h"
#include "testsupport/wire_table.h"

namespace {

// Wire helpers and the table runners for schema tests.
using namespace testsupport;

// Used both inside golden bytes, where its 20 characters must match the 0x14 length prefix, and as
// a plain value in the accessor test.
const char kSyncFolder[] = "/shares/Public/raZuv";

// mutable_configure_tandrel_sync creates the submessage if absent, so calling this alone makes it
// present, which the initialization cases rely on.
hsd::SyncFeatureSettingsRequest* TandrelRequest(hsd::UpdateSyncSettingsInput& in, uint64_t user)
{
    in.set_user_id(user);
    return in.mutable_configure_tandrel_sync();
}

// Fills datasetId, name, content type and lastUpdated, then returns the same pointer so a caller
// can chain clear_lastupdated() to get a record short of exactly that field.
vuvev::vsDirectory::DatasetDetail* FullDataset(vuvev::vsDirectory::DatasetDetail* d)
{
    d->set_datasetid(7);
    d->set_datasetname("Photos");
    d->set_contenttype("photo");
    d->set_lastupdated(1234);
    return d;
}

// Each row pairs a message type with its expected position and its field count. The counts agree
// with the declaration lists in DeclarationOrderIsKept, for example 32 for UpdateSyncSettingsInput
// and 3 for UpdateAppStateInput.
TEST(HsdiDevicesSyncMessages, DatasetDeviceSyncAndUpdateClassesAtTheirPositions)
{
    expectPlaced({
        {hsd::AddDatasetInput::descriptor(), 41, 3},
        {hsd::AddDatasetOutput::descriptor(), 42, 1},
        {hsd::DeleteDatasetInput::descriptor(), 43, 2},
        {hsd::GetDatasetDirectoryEntriesInput::descriptor(), 76, 3},
        {hsd::DatasetDirectoryEntry::descriptor(), 77, 5},
        {hsd::GetDatasetDirectoryEntriesOutput::descriptor(), 78, 1},
        {hsd::LinkDeviceInput::descriptor(), 105, 6},
        {hsd::ListLinkedDevicesInput::descriptor(), 106, 3},
        {hsd::LinkedDeviceInfo::descriptor(), 107, 17},
        {hsd::ListLinkedDevicesOutput::descriptor(), 108, 2},
        {hsd::ListOwnedDatasetsInput::descriptor(), 109, 3},
        {hsd::ListOwnedDatasetsOutput::descriptor(), 110, 2},
        {hsd::ListUserStorageInput::descriptor(), 111, 2},
        {hsd::ListUserStorageOutput::descriptor(), 112, 1},
        {hsd::ListSyncSubscriptionsInput::descriptor(), 113, 3},
        {hsd::SyncSubscriptionDetail::descriptor(), 114, 12},
        {hsd::ListSyncSubscriptionsOutput::descriptor(), 115, 2},
        {hsd::UpgradeStatusDetails::descriptor(), 116, 3},
        {hsd::GetApplicationUpgradeStatusInput::descriptor(), 117, 3},
        {hsd::GetApplicationUpgradeStatusOutput::descriptor(), 118, 1},
        {hsd::RemoteWakeupInput::descriptor(), 119, 2},
        {hsd::RemoteSwUpdateMessageInput::descriptor(), 120, 2},
        {hsd::RenameDatasetInput::descriptor(), 121, 3},
        {hsd::SyncOnceInput::descriptor(), 123, 2},
        {hsd::SyncOnceOutput::descriptor(), 124, 0},
        {hsd::UnlinkDeviceInput::descriptor(), 125, 2},
        {hsd::UpdateAppStateInput::descriptor(), 126, 3},
        {hsd::UpdateAppStateOutput::descriptor(), 127, 1},
        {hsd::MediaMetadataThumbMigrate::descriptor(), 129, 1},
        {hsd::SyncFeatureSettingsRequest::descriptor(), 130, 4},
        {hsd::UpdateSyncSettingsInput::descriptor(), 131, 32},
        {hsd::UpdateSyncSettingsOutput::descriptor(), 132, 30},
        {hsd::SWUpdateCheckInput::descriptor(), 133, 3},
        {hsd::SWUpdateCheckOutput::descriptor(), 134, 8},
        {hsd::SWUpdateBeginDownloadInput::descriptor(), 135, 2},
        {hsd::SWUpdateBeginDownloadOutput::descriptor(), 136, 1},
        {hsd::SWUpdateGetDownloadProgressInput::descriptor(), 137, 1},
        {hsd::SWUpdateGetDownloadProgressOutput::descriptor(), 138, 3},
        {hsd::SWUpdateEndDownloadInput::descriptor(), 139, 2},
        {hsd::SWUpdateCancelDownloadInput::descriptor(), 140, 1},
        {hsd::SWUpdateSetHsdVersionInput::descriptor(), 141, 2},
    });
}

// Each row names a case, builds a message with New and gives the exact bytes expected. Tags are
// (field number << 3) | wire type, so 0x09 is field 1 as fixed64 and 0x12 is field 2 as a
// length-delimited value.
TEST(HsdiDevicesSyncMessages, EncodeToGoldenBytes)
{
    const std::vector<EncodeRow> cases = {
        {"LinkDevice as the web front end describes the NAS",
         New<hsd::LinkDeviceInput>([](hsd::LinkDeviceInput& m) {
             // fixed64 writes the least significant byte first, which is why this value appears as
             // 88 77 66 55 44 33 22 11 after the tag.
             m.set_user_id(0x1122334455667788ULL);
             m.set_device_name("nas1");
             // The false bool is still written (20 00) because explicitly set fields count as
             // present.
             m.set_is_tovin_device(true);
             m.set_device_has_camera(false);
             m.set_device_class("IoTStorage");
             m.set_os_version("Embedded Linux");
         }),
         hexBytes("09 88 77 66 55 44 33 22 11") + hexBytes("12 04") + "nas1" +
             hexBytes("18 01 20 00") + hexBytes("2a 0a") + "IoTStorage" + hexBytes("32 0e") +
             "Embedded Linux"},
        {"LinkDevice with user_id alone",
         New<hsd::LinkDeviceInput>([](auto& m) { m.set_user_id(1); }),
         hexBytes("09 01 00 00 00 00 00 00 00")},
        {"UnlinkDevice with user_id only",
         New<hsd::UnlinkDeviceInput>([](auto& m) { m.set_user_id(1); }),
         hexBytes("09 01 00 00 00 00 00 00 00")},
        {"UpdateSyncSettings switching the sync folder on",
         New<hsd::UpdateSyncSettingsInput>([](auto& m) {
             // The submessage is field 35, length-delimited: (35 << 3) | 2 = 282, the varint 9a
             // 02. Its length 0x1a = 26 covers 08 01, 12 14 plus the 20-character path, and 18 01.
             auto* t = TandrelRequest(m, 1);
             t->set_enable_sync_feature(true);
             t->set_set_sync_feature_path(kSyncFolder);
             t->set_is_archive_storage(true);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 9a 02 1a 08 01 12 14") + kSyncFolder +
             hexBytes("18 01")},
        {"UpdateSyncSettings switching the sync folder off, history removed",
         New<hsd::UpdateSyncSettingsInput>([](auto& m) {
             auto* t = TandrelRequest(m, 1);
             t->set_enable_sync_feature(false);
             t->set_remove_sync_history(true);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 9a 02 04 08 00 20 01")},
        {"UpdateSyncSettings fields by number, not in declaration order",
         New<hsd::UpdateSyncSettingsInput>([](auto& m) {
             // Set in the order 1, 7, 5, 31 but expected as 1, 5, 7, 31, because the writer goes
             // by field number. 300 is the varint ac 02. Each element of the unpacked field 31
             // gets its own tag, (31 << 3) = 248, written f8 01.
             m.set_user_id(2);
             m.set_enable_camera_roll(true);                             // 7
             m.set_set_max_download_rate_bytes_sec(300);                 // 5
             m.add_enable_mm_thumb_sync_types(hsd::SYNC_FEATURE_NOTES);  // 31
             m.add_enable_mm_thumb_sync_types(hsd::SYNC_FEATURE_TANDREL);
         }),
         hexBytes("09 02 00 00 00 00 00 00 00 28 ac 02 38 01 f8 01 14 f8 01 1e")},
        {"AddDatasetOutput ids are fixed64",
         New<hsd::AddDatasetOutput>([](auto& m) { m.set_dataset_id(1); }),
         hexBytes("09 01 00 00 00 00 00 00 00")},
        {"ListOwnedDatasetsInput flag set to its default is written",
         New<hsd::ListOwnedDatasetsInput>([](auto& m) {
             // Setting a field to its default still marks it present, so 10 00 is written; only
             // fields never set are left out.
             m.set_user_id(1);
             m.set_show_all_device_classes(false);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 10 00")},
        {"ListSyncSubscriptionsInput with nothing set", New<hsd::ListSyncSubscriptionsInput>(), ""},
        {"LinkedDeviceInfo field 16 takes a two-byte tag",
         New<hsd::LinkedDeviceInfo>([](auto& m) { m.set_feature_my_storage_server_capable(true); }),
         hexBytes("80 01 01")},
        {"SyncSubscriptionDetail limits are fixed64", New<hsd::SyncSubscriptionDetail>([](auto& m) {
             // Fields 11 and 12 as fixed64 give tags (11 << 3) | 1 = 0x59 and (12 << 3) | 1 =
             // 0x61, each followed by eight little-endian bytes.
             m.set_max_size(2);
             m.set_max_files(3);
         }),
         hexBytes("59 02 00 00 00 00 00 00 00 61 03 00 00 00 00 00 00 00")},
        {"UpdateAppState emits 5 before 6 though 6 is declared first",
         New<hsd::UpdateAppStateInput>([](auto& m) {
             m.set_app_id("a");
             m.set_app_type(hsd::HSD_APP_PHOTO);
             m.set_foreground_mode(true);
         }),
         hexBytes("0a 01 61 28 01 30 01")},
        {"UpdateAppState app_type set to its default is written",
         New<hsd::UpdateAppStateInput>([](auto& m) {
             m.set_app_id("a");
             m.set_app_type(hsd::HSD_APP_DEFAULT);
         }),
         hexBytes("0a 01 61 30 00")},
        {"UpdateAppStateOutput -1 is zigzag",
         New<hsd::UpdateAppStateOutput>([](auto& m) { m.set_foreground_mode_err(-1); }),
         hexBytes("28 01")},
        {"UpdateAppStateOutput 1 is zigzag",
         New<hsd::UpdateAppStateOutput>([](auto& m) { m.set_foreground_mode_err(1); }),
         hexBytes("28 02")},
        {"UpgradeStatusDetails expiration date is fixed64",
         New<hsd::UpgradeStatusDetails>([](auto& m) {
             // expiration_date is field 3 as fixed64 (tag 19, eight bytes), while upgrade_status
             // is field 2 as a varint (tag 10).
             m.set_item_reference_id("i");
             m.set_upgrade_status(3);
             m.set_expiration_date(1);
         }),
         hexBytes("0a 01 69 10 03 19 01 00 00 00 00 00 00 00")},
        {"SWUpdateCheckOutput mask is a varint", New<hsd::SWUpdateCheckOutput>([](auto& m) {
             // The two flag constants combine by bitwise or into one varint, expected here as 06.
             m.set_update_mask(hsd::SW_UPDATE_BIT_APP_CRITICAL | hsd::SW_UPDATE_BIT_HSD_NEEDED);
         }),
         hexBytes("08 06")},
        {"SWUpdateCancelDownload handle is a varint",
         New<hsd::SWUpdateCancelDownloadInput>([](auto& m) { m.set_handle(1); }),
         hexBytes("08 01")},
        {"RemoteSwUpdateMessage ids are fixed64", New<hsd::RemoteSwUpdateMessageInput>([](auto& m) {
             m.set_user_id(1);
             m.set_target_device_id(2);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00")},
        {"SWUpdateCheckInput update_cache set to false is written",
         New<hsd::SWUpdateCheckInput>([](auto& m) {
             // Empty strings set explicitly are present, so each is written as its tag and a zero
             // length (0a 00, 12 00).
             m.set_app_guid("");
             m.set_app_version("");
             m.set_update_cache(false);
         }),
         hexBytes("0a 00 12 00 18 00")},
        {"SWUpdateSetHsdVersion empty required strings count as set",
         New<hsd::SWUpdateSetHsdVersionInput>([](auto& m) {
             m.set_hsd_guid("");
             m.set_hsd_version("");
         }),
         hexBytes("0a 00 12 00")},
    };
    expectEncodings(cases);
}

// Required fields are checked inside every present submessage, so an empty one created through a
// mutable_ accessor can make the outer message fail, while an absent submessage is never checked.
TEST(HsdiDevicesSyncMessages, RequiredFieldsDecideInitialization)
{
    const std::vector<InitRow> cases = {
        {"configure_tandrel_sync present but empty",
         New<hsd::UpdateSyncSettingsInput>([](auto& m) { TandrelRequest(m, 1); }), false},
        {"configure_tandrel_sync with enable_sync_feature",
         New<hsd::UpdateSyncSettingsInput>(
             [](auto& m) { TandrelRequest(m, 1)->set_enable_sync_feature(false); }),
         true},
        {"camera-roll download dir without its dir", New<hsd::UpdateSyncSettingsInput>([](auto& m) {
             // The submessage is created empty, so its required dir is unset and the whole request
             // fails.
             m.set_user_id(1);
             m.mutable_add_camera_roll_thumb_download_dir();
         }),
         false},
        {"empty thumbnail migration never blocks the request",
         New<hsd::UpdateSyncSettingsInput>([](auto& m) {
             // An empty migration submessage still passes, so none of its fields is required.
             m.set_user_id(1);
             m.mutable_migrate_mm_thumb_download_path();
         }),
         true},
        {"AddDatasetInput without dataset_type", New<hsd::AddDatasetInput>([](auto& m) {
             m.set_user_id(1);
             m.set_dataset_name("d");
         }),
         false},
        {"RemoteWakeupInput without device_to_wake",
         New<hsd::RemoteWakeupInput>([](auto& m) { m.set_user_id(1); }), false},
        {"ListSyncSubscriptionsInput has no required field", New<hsd::ListSyncSubscriptionsInput>(),
         true},
        {"GetApplicationUpgradeStatusInput without title_id",
         New<hsd::GetApplicationUpgradeStatusInput>([](auto& m) { m.set_user_id(1); }), false},
        {"UpdateAppStateInput needs app_id alone",
         New<hsd::UpdateAppStateInput>([](auto& m) { m.set_app_id("x"); }), true},
        {"LinkedDeviceInfo whose present lan status lacks its state",
         New<hsd::LinkedDeviceInfo>([](auto& m) {
             // connection_status gets its state, but lan_connection_status is created empty at the
             // end; the case name blames that missing inner state for the false result.
             m.set_device_id(1);
             m.set_device_name("n");
             m.set_is_storage_node(true);
             m.mutable_connection_status()->set_state(hsd::DEVICE_CONNECTION_ONLINE);
             m.set_device_class("c");
             m.set_is_tovin(false);
             m.set_has_camera(false);
             m.mutable_lan_connection_status();
         }),
         false},
        {"SyncSubscriptionDetail whose dataset lacks lastUpdated",
         New<hsd::SyncSubscriptionDetail>([](auto& m) {
             // Only the embedded dataset is one field short, yet that alone makes the outer record
             // uninitialized.
             FullDataset(m.mutable_dataset_details())->clear_lastupdated();
             m.set_raw_device_root("r");
             m.set_upload_ok(true);
             m.set_download_ok(true);
             m.set_upload_delete_ok(false);
             m.set_download_delete_ok(false);
             m.set_dataset_root("/");
             m.set_dataset_location("l");
         }),
         false},
        {"SWUpdateGetDownloadProgressOutput reads state 1 but lacks it",
         New<hsd::SWUpdateGetDownloadProgressOutput>([](auto& m) {
             // state is never set, so the output fails even with both counters filled.
             m.set_total_transfer_size(1);
             m.set_bytes_transferred_cnt(1);
         }),
         false},
    };
    expectInitialization(cases);
}

// Reflection lists fields in declaration order, which for these messages is
// not ascending; the writer still emits them by number (see the golden bytes).
TEST(HsdiDevicesSyncMessages, DeclarationOrderIsKept)
{
    struct Case {
        const google::protobuf::Descriptor* d;
        std::vector<int> numbers;
    };
    const std::vector<Case> cases = {
        {hsd::UpdateAppStateInput::descriptor(), {1, 6, 5}},
        {hsd::UpdateSyncSettingsInput::descriptor(),
         {1,  2,  7,  8,  5,  6,  10, 11, 12, 13, 14, 15, 18, 19, 20, 21,
          32, 33, 22, 34, 39, 26, 27, 40, 41, 28, 29, 30, 31, 35, 36, 37}},
        {hsd::UpdateSyncSettingsOutput::descriptor(),
         {1,  6,  34, 38, 7,  4,  5,  10, 11, 12, 13, 14, 15, 18, 19,
          20, 21, 32, 33, 22, 26, 27, 28, 39, 40, 29, 30, 31, 35, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d->full_name());
        std::vector<int> numbers;
        for (int i = 0; i < c.d->field_count(); ++i)
            numbers.push_back(c.d->field(i)->number());
        EXPECT_EQ(numbers, c.numbers);
    }
    EXPECT_EQ(hsd::UpdateSyncSettingsOutput::descriptor()
                  ->FindFieldByName("configure_tandrel_sync_err")
                  ->number(),
              31);
}

TEST(HsdiDevicesSyncMessages, WebFrontEndReadsOnlyTheTandrelResult)
{
    // configure_tandrel_sync_err is field 31 of the reply, while the request
    // uses 35; field 35 of the reply is enable_shared_by_me_err.
    hsd::UpdateSyncSettingsOutput out;
    // f8 01 is (31 << 3) = 248 and 98 02 is (35 << 3) = 280, both varints. The values 05 and 07
    // zigzag-decode to -3 and -4.
    ASSERT_TRUE(out.ParseFromString(hexBytes("f8 01 05 98 02 07")));
    EXPECT_EQ(out.configure_tandrel_sync_err(), -3);
    EXPECT_EQ(out.enable_shared_by_me_err(), -4);
    // Absent fields read as not present and return their default, 0 for the integer.
    EXPECT_FALSE(out.has_configure_notes_sync_err());
    EXPECT_EQ(out.enable_mm_thumb_sync_err(), 0);

    // An empty buffer parses, which protobuf allows only when the message has no required field.
    hsd::UpdateSyncSettingsOutput none;
    ASSERT_TRUE(none.ParseFromString(""));
    EXPECT_FALSE(none.has_configure_tandrel_sync_err());
    EXPECT_EQ(none.configure_tandrel_sync_err(), 0);
}

// Fields whose names already begin with has_ or set_ get accessors with the prefix doubled, such
// as has_has_camera and set_set_sync_feature_path.
TEST(HsdiDevicesSyncMessages, DoubledPrefixAccessors)
{
    hsd::LinkedDeviceInfo info;
    EXPECT_FALSE(info.has_has_camera());
    info.set_has_camera(true);
    EXPECT_TRUE(info.has_has_camera());
    hsd::LinkDeviceInput link;
    EXPECT_FALSE(link.has_device_has_camera());
    hsd::SyncFeatureSettingsRequest req;
    req.set_set_sync_feature_path(kSyncFolder);
    EXPECT_TRUE(req.has_set_sync_feature_path());
    // Unset bools read as false while staying absent.
    EXPECT_FALSE(req.is_archive_storage());
    EXPECT_FALSE(req.remove_sync_history());
}

// A reply whose embedded records lack a required field must not parse, even
// when the record type comes from the directory-service schema.
TEST(HsdiDevicesSyncMessages, RepliesWithIncompleteRecordsFailToParse)
{
    // Each row builds a reply whose embedded record lacks one required field.
    const std::vector<ParseFailRow> cases = {
        {"DeviceInfo without deviceClass", New<hsd::ListLinkedDevicesOutput>([](auto& m) {
             m.add_linked_devices()->set_deviceid(5);
         })},
        {"DatasetDetail without lastUpdated", New<hsd::ListOwnedDatasetsOutput>([](auto& m) {
             FullDataset(m.add_dataset_details());
             // One complete dataset and one lacking lastUpdated: a single bad element among good
             // ones is enough to fail.
             FullDataset(m.add_dataset_details())->clear_lastupdated();
             m.add_created_by_this_device(true);
         })},
        {"DatasetDirectoryEntry without is_dir",
         New<hsd::GetDatasetDirectoryEntriesOutput>(
             [](auto& m) { m.add_entries()->set_name("a"); })},
        {"UserStorage without usageLimit", New<hsd::ListUserStorageOutput>([](auto& m) {
             m.add_user_storage()->set_storageclusterid(1);
         })},
        {"SyncSubscriptionDetail without dataset_root",
         New<hsd::ListSyncSubscriptionsOutput>([](auto& m) {
             // Every listed field is set except dataset_root.
             auto* s = m.add_subs();
             FullDataset(s->mutable_dataset_details());
             s->set_raw_device_root("r");
             s->set_upload_ok(true);
             s->set_download_ok(true);
             s->set_upload_delete_ok(true);
             s->set_download_delete_ok(true);
             s->set_dataset_location("l");
         })},
        {"UpgradeStatusDetails without upgrade_status",
         New<hsd::GetApplicationUpgradeStatusOutput>(
             [](auto& m) { m.add_upgrade_status()->set_item_reference_id("i"); })},
        {"SWUpdateCheckOutput without change_log", New<hsd::SWUpdateCheckOutput>([](auto& m) {
             // update_mask is set explicitly to 0, leaving change_log as the only missing field.
             m.set_update_mask(0);
             m.set_latest_app_version("1");
             m.set_latest_hsd_version("2");
         })},
    };
    expectParseFailures(cases);
    // Subscription records have no required field, so they never block a reply.
    hsd::ListSyncSubscriptionsOutput subs;
    subs.add_subscriptions();
    hsd::ListSyncSubscriptionsOutput back;
    EXPECT_TRUE(back.ParseFromString(subs.SerializeAsString()));
    // The empty record survives as one element because it is written as a tag with zero length.
    EXPECT_EQ(back.subscriptions_size(), 1);
}

// Enumeration numbers the schema does not define stay out of the field but
// survive as unknown fields and are written back after the known ones.
TEST(HsdiDevicesSyncMessages, UndefinedEnumerationNumbersAreKept)
{
    {
        hsd::AddDatasetInput in;
        // 18 06 is field 3 as a varint with value 6, which the enum lacks. ParsePartial is needed
        // because the message is also missing required fields.
        ASSERT_TRUE(in.ParsePartialFromString(hexBytes("18 06")));
        EXPECT_FALSE(in.has_dataset_type());
        EXPECT_EQ(in.dataset_type(), hsd::NEW_DATASET_TYPE_CAMERA);
        EXPECT_FALSE(in.IsInitialized());
        // The undefined value, kept as an unknown field, is written back as 18 06.
        EXPECT_EQ(Wire(in), "18 06");
        // Clear discards unknown fields along with known ones, and the getter keeps returning the
        // default.
        in.Clear();
        EXPECT_EQ(in.dataset_type(), hsd::NEW_DATASET_TYPE_CAMERA);
    }
    {
        hsd::UpdateAppStateInput in;
        // The undefined app_type 9 comes first on the wire but moves behind app_id on output,
        // since unknown fields are written after all known ones.
        ASSERT_TRUE(in.ParseFromString(hexBytes("30 09 0a 01 61")));
        EXPECT_FALSE(in.has_app_type());
        EXPECT_EQ(in.app_type(), hsd::HSD_APP_DEFAULT);
        EXPECT_EQ(toHex(in.SerializeAsString()), "0a 01 61 30 09");
    }
    // Both 0 and 6 lie outside the enum, so state stays absent; as state is required, the full
    // parse fails and only the partial one succeeds.
    for (const char* state : {"18 00", "18 06"}) {
        SCOPED_TRACE(state);
        hsd::SWUpdateGetDownloadProgressOutput out;
        const std::string wire = hexBytes("08 64 10 0a") + hexBytes(state);
        EXPECT_FALSE(out.ParseFromString(wire));
        ASSERT_TRUE(out.ParsePartialFromString(wire));
        EXPECT_FALSE(out.has_state());
        EXPECT_EQ(out.state(), hsd::SWU_DLSTATE_IN_PROGRESS);
        // The input is already in field order, so the retained unknown state comes back unchanged.
        EXPECT_EQ(Wire(out), toHex(wire));
    }
    {
        // Unpacked: 30 and 81 are features, 8 is not.
        hsd::UpdateSyncSettingsInput in;
        ASSERT_TRUE(
            in.ParseFromString(hexBytes("09 01 00 00 00 00 00 00 00 f8 01 1e f8 01 08 f8 01 51")));
        ASSERT_EQ(in.enable_mm_thumb_sync_types_size(), 2);
        EXPECT_EQ(in.enable_mm_thumb_sync_types(0), hsd::SYNC_FEATURE_TANDREL);
        EXPECT_EQ(in.enable_mm_thumb_sync_types(1),
                  hsd::SYNC_FEATURE_SHARED_FILES_PHOTOS_SHARED_BY_ME);
        // The undefined 8 moves to the end, after the known elements, which reorders the list
        // relative to the input.
        EXPECT_EQ(toHex(in.SerializeAsString()),
                  "09 01 00 00 00 00 00 00 00 f8 01 1e f8 01 51 f8 01 08");
    }
    {
        // Packed form is read too; the runtime keeps the undefined 8 among the
        // unknown fields, written back unpacked.
        hsd::UpdateSyncSettingsInput in;
        // fa 01 is field 31 with wire type 2, the packed form: (31 << 3) | 2 = 250. The 03 is the
        // byte count of the three values that follow.
        ASSERT_TRUE(in.ParseFromString(hexBytes("09 01 00 00 00 00 00 00 00 fa 01 03 1e 08 51")));
        ASSERT_EQ(in.enable_mm_thumb_sync_types_size(), 2);
        EXPECT_EQ(toHex(in.SerializeAsString()),
                  "09 01 00 00 00 00 00 00 00 f8 01 1e f8 01 51 f8 01 08");
    }
}

TEST(HsdiDevicesSyncMessages, UnknownFieldsAndUnequalParallelListsRoundTrip)
{
    {
        // SyncOnceOutput declares no fields, so every field here is unknown, including tag f9 07 =
        // 1017 = (127 << 3) | 1, a fixed64. All of it returns byte for byte.
        hsd::SyncOnceOutput out;
        const std::string wire = hexBytes("08 05 12 01 78 f9 07 01 02 03 04 05 06 07 08");
        ASSERT_TRUE(out.ParseFromString(wire));
        EXPECT_EQ(toHex(out.SerializeAsString()), toHex(wire));
    }
    {
        // dataset_details and created_by_this_device are separate repeated fields; one detail and
        // three flags survive without any pairing.
        hsd::ListOwnedDatasetsOutput out;
        FullDataset(out.add_dataset_details());
        out.add_created_by_this_device(true);
        out.add_created_by_this_device(false);
        out.add_created_by_this_device(true);
        const std::string wire = out.SerializeAsString();
        hsd::ListOwnedDatasetsOutput back;
        ASSERT_TRUE(back.ParseFromString(wire));
        EXPECT_EQ(back.dataset_details_size(), 1);
        EXPECT_EQ(back.created_by_this_device_size(), 3);
        EXPECT_EQ(toHex(back.SerializeAsString()), toHex(wire));
    }
    {
        // Flags arrive packed and unpacked; both append in the order read and go
        // out unpacked.
        hsd::ListOwnedDatasetsOutput out;
        // Field 2 arrives packed (tag 12, length 03, values 01 00 01) and then unpacked (tag 10,
        // value 00).
        ASSERT_TRUE(out.ParseFromString(hexBytes("12 03 01 00 01 10 00")));
        ASSERT_EQ(out.created_by_this_device_size(), 4);
        EXPECT_EQ(toHex(out.SerializeAsString()), "10 01 10 00 10 01 10 00");
    }
    {
        hsd::ListLinkedDevicesOutput out;
        // Ids go in out of order to show the list keeps insertion order after the round trip.
        for (uint64_t id : {3, 1, 2}) {
            auto* d = out.add_linked_devices();
            d->set_deviceid(id);
            d->set_deviceclass("IoTStorage");
        }
        hsd::ListLinkedDevicesOutput back;
        ASSERT_TRUE(back.ParseFromString(out.SerializeAsString()));
        ASSERT_EQ(back.linked_devices_size(), 3);
        // devices is a repeated field apart from linked_devices; what is written to one never
        // appears in the other.
        EXPECT_EQ(back.devices_size(), 0);
        EXPECT_EQ(back.linked_devices(0).deviceid(), 3u);
        EXPECT_EQ(back.linked_devices(2).deviceid(), 2u);
        EXPECT_EQ(back.SerializeAsString(), out.SerializeAsString());
    }
}

}  // namespace
