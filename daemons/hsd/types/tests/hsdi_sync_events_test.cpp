// Sync state, sync notification and event messages of the daemon interface:
// exact encodings, the sync-folder reply the web front end reads, declared
// defaults, the event envelope, and what survives a parse and a rewrite.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hsdi_rpc.pb.h"
#include "testsupport/wire_table.h"

namespace {

using testsupport::hexBytes;
using testsupport::toHex;
using testsupport::Wire;
using testsupport::WireOf;

// Used after a tag and a low byte: a fixed64 is written little-endian, so any value below 256 is
// that one byte followed by these seven zeros.
const char kZero7[] = "00 00 00 00 00 00 00";  // the high bytes of a small fixed64

// Builds the hex text of one fixed64 field, tag byte first. Fixed64(5, "11") gives "11 05 00 00 00
// 00 00 00 00", where 0x11 is field 2 with wire type 1. low_byte must lie in 0..255 to stand for
// the whole value. Its digits come out in upper case, and the comparisons even that out by parsing
// the text again.
std::string Fixed64(int low_byte, const char* tag)
{
    char buf[8];
    // "%02X" pads to two digits, so 5 becomes "05" and every token of the result is two characters
    // wide.
    std::snprintf(buf, sizeof buf, "%02X", low_byte);
    return std::string(tag) + " " + buf + " " + kZero7;
}

// One table row: a label for the failure message, a callable that fills a message and returns its
// bytes as hex, and the hex text those bytes must equal.
struct Encoding {
    const char* what;
    std::function<std::string()> write;
    std::string expected;
};

void ExpectEncodings(const std::vector<Encoding>& rows)
{
    // The expected text is parsed and re-rendered with toHex, so upper-case digits from Fixed64
    // compare equal to what write() returns. A failing row does not stop the loop.
    for (const Encoding& r : rows)
        EXPECT_EQ(toHex(hexBytes(r.expected.c_str())), r.write()) << r.what;
}

TEST(HsdiSyncStateWire, SyncStateMessagesEncodeToTheirExactBytes)
{
    // Tags above field 15 take two bytes: "88 02" is the varint 264, which is field 33 with wire
    // type 0, and "80 02" is field 32. A flag set to its declared default is still written,
    // because a set field is present whatever its value.
    ExpectEncodings({
        {"GetSyncStateInput of the web front end's sync-folder check",
         WireOf<hsd::GetSyncStateInput>([](auto& m) { m.set_get_tandrel_sync_settings(true); }),
         "88 02 01"},
        {"GetSyncStateInput: a flag set to its declared default true is written",
         WireOf<hsd::GetSyncStateInput>(
             [](auto& m) { m.set_get_is_camera_roll_global_delete_enabled(true); }),
         "80 02 01"},
        {"GetSyncStateInput: max count 300, declared 34 before 33",
         WireOf<hsd::GetSyncStateInput>([](auto& m) {
             // The serializer orders by field number, not by setter call: field 33 ("88 02") comes
             // before field 34 ("90 02"). 300 becomes "ac 02": the low seven bits 0x2c with the
             // continuation bit, then 300 >> 7 = 2.
             m.set_get_sync_history_events_max_count(300);
             m.set_get_tandrel_sync_settings(true);
         }),
         "88 02 01 90 02 ac 02"},
        {"GetSyncStateInput: repeated enumeration written one tag per value",
         WireOf<hsd::GetSyncStateInput>([](auto& m) {
             // Field 22 ("b0 01") is an unpacked repeated enumeration, so each value gets its own
             // tag: NOTES as 20 (0x14), TANDREL as 30 (0x1e).
             m.add_get_sync_states_for_features(hsd::SYNC_FEATURE_NOTES);
             m.add_get_sync_states_for_features(hsd::SYNC_FEATURE_TANDREL);
         }),
         "b0 01 14 b0 01 1e"},
        {"ObjectSyncState: field 3 before field 4 although declared after it",
         WireOf<hsd::ObjectSyncState>([](auto& m) {
             // state is field 1 (2), dataset_id is fixed64 field 2, is_sync_folder_root is field 3
             // and sync_feature is field 4 (30). The bytes follow those numbers, not the order of
             // these setters.
             m.set_state(hsd::SYNC_STATE_UP_TO_DATE);
             m.set_dataset_id(5);
             m.set_sync_feature(hsd::SYNC_FEATURE_TANDREL);
             m.set_is_sync_folder_root(true);
         }),
         "08 02 " + Fixed64(5, "11") + " 18 01 20 1e"},
        {"EventSyncHistory: dataset_id is a varint here",
         WireOf<hsd::EventSyncHistory>([](auto& m) { m.set_dataset_id(1); }), "20 01"},
        {"LookupAbsPathOutput: int32 err_code -1 takes ten value bytes",
         WireOf<hsd::LookupAbsPathOutput>([](auto& m) { m.set_err_code(-1); }),
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"FeatureSyncStateSummary: sint32 error -1 is zig-zag",
         WireOf<hsd::FeatureSyncStateSummary>([](auto& m) { m.set_error(-1); }), "10 01"},
        {"DatasetSyncStateSummary: status set to its declared default",
         WireOf<hsd::DatasetSyncStateSummary>(
             [](auto& m) { m.set_status(hsd::HSD_SYNC_STATE_OUT_OF_SYNC); }),
         "08 03"},
        {"CameraRollDownloadDirSpec with dir only",
         WireOf<hsd::CameraRollDownloadDirSpec>([](auto& m) { m.set_dir("a"); }), "0a 01 61"},
        {"CameraRollDownloadDirSpec: remove_sync_photo (11, declared second) last",
         WireOf<hsd::CameraRollDownloadDirSpec>([](auto& m) {
             // remove_sync_photo is field 11 ("58"). It is written last and written although
             // false, because setting it marks it present. max_size is field 7 ("38 05").
             m.set_remove_sync_photo(false);
             m.set_max_size(5);
             m.set_dir("a");
         }),
         "0a 01 61 38 05 58 00"},
        {"GetSyncStateOutput: field 36 after every other known field",
         WireOf<hsd::GetSyncStateOutput>([](auto& m) {
             // Fields 1 and 2 carry the two flags set below. Field 29 ("e8 01") holds the thumb
             // types, one tag each, and field 33 ("8a 02") a two-byte settings record.
             // is_snapflow_index_syncdown_enabled is field 36 ("a0 02"): it is set first but
             // written last.
             m.set_is_snapflow_index_syncdown_enabled(true);
             // add_ returns the new element. Setting its flag gives the nested "08 01" that the
             // length byte 02 counts.
             m.add_tandrel_sync_settings()->set_sync_feature_enabled(true);
             m.set_is_device_linked(true);
             m.set_is_sync_agent_enabled(true);
             m.add_mm_thumb_sync_enabled_types(hsd::SYNC_FEATURE_NOTES);
             m.add_mm_thumb_sync_enabled_types(hsd::SYNC_FEATURE_TANDREL);
         }),
         "08 01 10 01 e8 01 14 e8 01 1e 8a 02 02 08 01 a0 02 01"},
        {"GetSyncStateNotificationsInput max_count 300",
         WireOf<hsd::GetSyncStateNotificationsInput>([](auto& m) { m.set_max_count(300); }),
         "08 ac 02"},
        {"SyncStateNotification carries file_added and error together",
         WireOf<hsd::SyncStateNotification>([](auto& m) {
             // Both sub-records are present at once, so they are not alternatives to each other.
             // file_added is field 3 with length 12: nine bytes for the fixed64 dataset_id plus
             // three for the path "f". error is field 5, with OUT_OF_SPACE written as 4. Both
             // mutable_file_added() calls reach the same record.
             m.mutable_error()->set_error_type(hsd::SYNC_EVENT_ERROR_OUT_OF_SPACE);
             m.mutable_file_added()->set_dataset_id(1);
             m.mutable_file_added()->set_full_path("f");
         }),
         "1a 0c " + Fixed64(1, "09") + " 12 01 66 2a 02 08 04"},
        {"an empty notification as a list element",
         WireOf<hsd::GetSyncStateNotificationsOutput>([](auto& m) { m.add_notifications(); }),
         "0a 00"},
    });
}

TEST(HsdiSyncStateWire, EventMessagesEncodeToTheirExactBytes)
{
    ExpectEncodings({
        {"EventDeviceInfoChange", WireOf<hsd::EventDeviceInfoChange>([](auto& m) {
             // device_id is fixed64 field 1, change_type is field 2 with UPDATE written as 3, and
             // the name is field 3 of length 3.
             m.set_device_id(1);
             m.set_change_type(hsd::DEVICE_INFO_CHANGE_TYPE_UPDATE);
             m.set_device_name("abc");
         }),
         Fixed64(1, "09") + " 10 03 1a 03 61 62 63"},
        {"EventDeviceConnectionChange", WireOf<hsd::EventDeviceConnectionChange>([](auto& m) {
             // The nested status (field 2) holds only its state, with ONLINE written as 2. It
             // follows the fixed64 device_id of field 1.
             m.set_device_id(5);
             m.mutable_status()->set_state(hsd::DEVICE_CONNECTION_ONLINE);
         }),
         Fixed64(5, "09") + " 12 02 08 02"},
        {"EventPairingRequest", WireOf<hsd::EventPairingRequest>([](auto& m) {
             // The attribute list is field 1 and transaction_id is field 2. So the six-byte
             // attribute record (key "k", then value "v") precedes "t", although it is set after
             // it.
             m.set_transaction_id("t");
             hsd::PairingRequestAttribute* a = m.add_pairing_attributes();
             a->set_key("k");
             a->set_value("v");
         }),
         "0a 06 0a 01 6b 12 01 76 12 01 74"},
        {"EventUserLogout: the unset reason is not written",
         WireOf<hsd::EventUserLogout>([](auto& m) { m.set_user_id(2); }), Fixed64(2, "09")},
        {"EventUserLogout: reason set to its default is written",
         WireOf<hsd::EventUserLogout>([](auto& m) {
             // An explicitly set reason counts as present even at its declared default, and
             // UNSPECIFIED is written as 1. The row above shows that an unset reason writes
             // nothing.
             m.set_user_id(2);
             m.set_reason(hsd::LOGOUT_REASON_UNSPECIFIED);
         }),
         Fixed64(2, "09") + " 10 01"},
        {"EventSyncFeatureStatusChange with an empty status",
         WireOf<hsd::EventSyncFeatureStatusChange>([](auto& m) {
             // mutable_status() alone makes the status present, written as the empty record "12
             // 00". device_id is fixed64 field 8 (tag 0x41), so it is written last, as it is set.
             // NOTES is written as 20 ("08 14").
             m.set_feature(hsd::SYNC_FEATURE_NOTES);
             m.mutable_status();
             m.set_device_id(5);
         }),
         "08 14 12 00 " + Fixed64(5, "41")},
        {"EventPaperDashCompletion: sint32 result -2",
         WireOf<hsd::EventPaperDashCompletion>([](auto& m) { m.set_result(-2); }), "50 03"},
        {"EventSnapflowStorageConservation",
         WireOf<hsd::EventSnapflowStorageConservation>([](auto& m) {
             // 2^32 as a varint is four groups of seven zero bits, each with the continuation bit
             // (0x80), then 0x10 for the remaining 1 << 4.
             m.set_is_dropping_mode(true);
             m.set_free_disk_size_bytes(4294967296ULL);
         }),
         "08 01 10 80 80 80 80 10"},
        {"EventAppMessage: bytes data", WireOf<hsd::EventAppMessage>([](auto& m) {
             // data is a length-delimited field 2, so "abc" follows as raw bytes after its length
             // 3.
             m.set_source_device_id(7);
             m.set_data("abc");
         }),
         Fixed64(7, "09") + " 12 03 61 62 63"},
        {"EventSWUpdateProgress total_transfer_size 300",
         WireOf<hsd::EventSWUpdateProgress>([](auto& m) { m.set_total_transfer_size(300); }),
         "10 ac 02"},
        {"EventsCreateQueueOutput",
         WireOf<hsd::EventsCreateQueueOutput>([](auto& m) { m.set_queue_handle(1); }),
         Fixed64(1, "09")},
        {"EventsDequeueInput: int32 timeout -1, then max_count 127",
         WireOf<hsd::EventsDequeueInput>([](auto& m) {
             // max_count is field 2 and timeout is field 3, so 127 (one byte, "7f") precedes the
             // timeout. An int32 of -1 is sign-extended to 64 bits and so takes ten varint bytes.
             m.set_queue_handle(1);
             m.set_timeout(-1);
             m.set_max_count(127);
         }),
         Fixed64(1, "09") + " 10 7f 18 ff ff ff ff ff ff ff ff ff 01"},
    });
}

// Uses the checked parse, so a reply that lacks a required field fails here. EXPECT_TRUE only
// records the failure and the message is still returned, which leaves the callers' size assertions
// to stop the test.
hsd::GetSyncStateOutput SyncReply(const char* hex)
{
    hsd::GetSyncStateOutput out;
    EXPECT_TRUE(out.ParseFromString(hexBytes(hex))) << hex;
    return out;
}

TEST(HsdiSyncStateRead, TandrelSettingsOfTheReplyAreRead)
{
    // The sync folder is on exactly when the last entry says so.
    hsd::GetSyncStateOutput on_off = SyncReply("08 01 10 01 8a 02 02 08 01 8a 02 02 08 00");
    // The reply carries the two required flags (fields 1 and 2) and two field-33 entries, enabled
    // then disabled. Index 1 is the last entry and reads false.
    ASSERT_EQ(2, on_off.tandrel_sync_settings_size());
    EXPECT_FALSE(on_off.tandrel_sync_settings(1).sync_feature_enabled());

    hsd::GetSyncStateOutput off_on = SyncReply(
        "08 01 10 01 8a 02 02 08 00 8a 02 07 08 01 12 03 2f 61 62");
    // The second entry (length 7) sets enabled and also sync_feature_path, field 2, to "/ab" (2f
    // 61 62).
    ASSERT_EQ(2, off_on.tandrel_sync_settings_size());
    EXPECT_TRUE(off_on.tandrel_sync_settings(1).sync_feature_enabled());
    EXPECT_EQ("/ab", off_on.tandrel_sync_settings(1).sync_feature_path());

    // An entry without sync_feature_enabled makes the whole reply unreadable.
    const std::string incomplete = hexBytes("08 01 10 01 8a 02 02 08 01 8a 02 00");
    hsd::GetSyncStateOutput out;
    // The second entry is empty ("8a 02 00"), so the checked parse fails. The partial parse keeps
    // the data, and the error names the missing field by its indexed path.
    EXPECT_FALSE(out.ParseFromString(incomplete));
    ASSERT_TRUE(out.ParsePartialFromString(incomplete));
    EXPECT_FALSE(out.IsInitialized());
    EXPECT_EQ("tandrel_sync_settings[1].sync_feature_enabled", out.InitializationErrorString());

    // So does a reply without its two required flags.
    EXPECT_FALSE(out.ParseFromString(hexBytes("8a 02 02 08 01")));
    EXPECT_FALSE(out.ParseFromString(hexBytes("08 01")));
}

// Writes nothing although each declared default still reads back.
void ExpectClearedToNothing(const google::protobuf::Message& m)
{
    // Zero bytes means no field is left present. The type name tells which of the cleared messages
    // failed.
    EXPECT_EQ(0u, m.ByteSizeLong()) << m.GetTypeName();
}

TEST(HsdiSyncStateDefaults, DeclaredDefaultsComeBackAfterClear)
{
    hsd::GetSyncStateInput in;
    // Each setter below marks its field present. Clear must drop presence and content alike, which
    // the checks after it read back through the accessors.
    in.set_get_is_camera_roll_global_delete_enabled(false);
    in.set_get_sync_history_events_by_feature(hsd::SYNC_FEATURE_NOTES);
    in.set_get_sync_history_events_max_count(9);
    in.set_only_use_cache(true);
    in.add_get_sync_states_for_paths("/p");
    in.add_get_sync_states_for_datasets(1);
    in.add_get_sync_states_for_features(hsd::SYNC_FEATURE_NOTES);
    in.mutable_lookup_abs_path()->set_dataset_id(1);
    in.Clear();
    // The declared default true comes back, while the field itself stays absent.
    EXPECT_TRUE(in.get_is_camera_roll_global_delete_enabled());
    EXPECT_FALSE(in.has_get_is_camera_roll_global_delete_enabled());
    // After Clear the enumeration reads PHOTO_METADATA, its unset value.
    EXPECT_EQ(hsd::SYNC_FEATURE_PHOTO_METADATA, in.get_sync_history_events_by_feature());
    EXPECT_EQ(0u, in.get_sync_history_events_max_count());
    EXPECT_FALSE(in.only_use_cache());
    EXPECT_EQ(0, in.get_sync_states_for_paths_size() + in.get_sync_states_for_datasets_size() +
                     in.get_sync_states_for_features_size());
    // The nested record is absent, and reading through it yields zeroed fields.
    EXPECT_FALSE(in.has_lookup_abs_path());
    EXPECT_EQ(0u, in.lookup_abs_path().dataset_id());
    ExpectClearedToNothing(in);

    hsd::CameraRollDownloadDirSpec dir;
    // On a fresh record remove_sync_photo already reads true. A required field is unset, so the
    // record is not initialized.
    EXPECT_TRUE(dir.remove_sync_photo());
    EXPECT_FALSE(dir.IsInitialized());
    dir.set_dir("a");
    dir.set_remove_sync_photo(false);
    dir.set_preserve_free_disk_size_bytes(7);
    dir.Clear();
    EXPECT_TRUE(dir.remove_sync_photo());
    EXPECT_FALSE(dir.has_remove_sync_photo());
    EXPECT_EQ(0u, dir.preserve_free_disk_size_bytes());
    ExpectClearedToNothing(dir);

    hsd::DatasetSyncStateSummary dataset;
    dataset.set_status(hsd::HSD_SYNC_STATE_IN_SYNC);
    dataset.set_pending_files_upload(4);
    dataset.Clear();
    // Unset, status reads OUT_OF_SYNC, the value the encoding test writes explicitly as "08 03".
    EXPECT_EQ(hsd::HSD_SYNC_STATE_OUT_OF_SYNC, dataset.status());
    EXPECT_FALSE(dataset.has_status());
    EXPECT_EQ(0u, dataset.pending_files_upload());
    ExpectClearedToNothing(dataset);

    hsd::FeatureSyncStateSummary feature;
    feature.set_status(hsd::HSD_FEATURE_STATE_SYNCING);
    feature.set_error(-3);
    feature.set_scan_in_progress(true);
    feature.Clear();
    EXPECT_EQ(hsd::HSD_FEATURE_STATE_OUT_OF_SYNC, feature.status());
    EXPECT_EQ(0, feature.error());
    EXPECT_FALSE(feature.scan_in_progress());
    ExpectClearedToNothing(feature);

    hsd::EventUserLogout logout;
    logout.set_user_id(1);
    logout.set_reason(hsd::LOGOUT_REASON_CLEAR_CACHE);
    logout.Clear();
    EXPECT_EQ(hsd::LOGOUT_REASON_UNSPECIFIED, logout.reason());
    EXPECT_FALSE(logout.has_reason());
    ExpectClearedToNothing(logout);

    hsd::SyncEventFileStatus status;
    status.set_change_type(hsd::SYNC_FILE_CHANGE_REMOTE_MODIFY);
    status.set_error(hsd::SYNC_EVENT_ERROR_QUOTA_EXCEEDED);
    status.set_is_finished(true);
    status.Clear();
    // Unset, change_type reads LOCAL_ADD and error reads INFRA_CONNECTION_LOST, though neither is
    // present.
    EXPECT_EQ(hsd::SYNC_FILE_CHANGE_LOCAL_ADD, status.change_type());
    EXPECT_EQ(hsd::SYNC_EVENT_ERROR_INFRA_CONNECTION_LOST, status.error());
    EXPECT_FALSE(status.has_error());
    EXPECT_FALSE(status.is_finished());
    ExpectClearedToNothing(status);

    hsd::EventsDequeueInput dequeue;
    dequeue.set_queue_handle(1);
    dequeue.set_timeout(-1);
    dequeue.Clear();
    // timeout reads 0 rather than the -1 set before. Clear also removed a required field, so the
    // record is incomplete again.
    EXPECT_EQ(0, dequeue.timeout());
    EXPECT_FALSE(dequeue.has_timeout());
    EXPECT_FALSE(dequeue.IsInitialized());
    ExpectClearedToNothing(dequeue);

    hsd::ObjectSyncState object;
    object.set_dataset_id(3);
    object.set_is_sync_folder_root(true);
    object.Clear();
    EXPECT_EQ(0u, object.dataset_id());
    EXPECT_FALSE(object.is_sync_folder_root());
    // Unset, state reads NOT_IN_SYNC_FOLDER.
    EXPECT_EQ(hsd::SYNC_STATE_NOT_IN_SYNC_FOLDER, object.state());
    ExpectClearedToNothing(object);

    hsd::SyncFeatureSettings settings;
    settings.set_is_archive_storage(true);
    settings.Clear();
    EXPECT_FALSE(settings.is_archive_storage());
    ExpectClearedToNothing(settings);
}

TEST(HsdiEventEnvelope, EventsAreNotExclusiveAndWrittenInNumberOrder)
{
    hsd::HsdiEvent ev;
    // An empty envelope has no required field of its own, so it is complete and writes nothing.
    EXPECT_TRUE(ev.IsInitialized());
    EXPECT_EQ(0u, ev.ByteSizeLong());

    // Two events go into one envelope. sw_update_progress is field 8 ("42", length 8: handle,
    // size, count, and DONE as 4). user_login is field 20 ("a2 01", length 9 for its fixed64
    // user_id).
    ev.mutable_user_login()->set_user_id(1);
    ev.mutable_sw_update_progress()->set_handle(1);
    ev.mutable_sw_update_progress()->set_total_transfer_size(2);
    ev.mutable_sw_update_progress()->set_bytes_transferred_cnt(3);
    ev.mutable_sw_update_progress()->set_state(hsd::SWU_DLSTATE_DONE);
    // Field 8 (declared tenth) before field 20.
    EXPECT_EQ("42 08 08 01 10 02 18 03 20 04 a2 01 09 " + toHex(hexBytes(Fixed64(1, "09").c_str())),
              Wire(ev));
    hsd::HsdiEvent back;
    // Both events survive the round trip, so the envelope does not keep only one of them.
    ASSERT_TRUE(back.ParseFromString(ev.SerializeAsString()));
    EXPECT_TRUE(back.has_user_login());
    EXPECT_TRUE(back.has_sw_update_progress());

    // Merging one event into an envelope holding another keeps both.
    hsd::HsdiEvent login;
    login.mutable_user_login()->set_user_id(1);
    hsd::HsdiEvent logout;
    logout.mutable_user_logout()->set_user_id(1);
    // MergeFrom copies each present field of logout and leaves the login already held in place.
    login.MergeFrom(logout);
    EXPECT_TRUE(login.has_user_login());
    EXPECT_TRUE(login.has_user_logout());

    // A field that occurs twice is one record with both occurrences merged.
    hsd::HsdiEvent twice;
    // Field 21 ("aa 01") arrives three times: user_id 1, then user_id 2, then reason 3.
    // Occurrences of a message field merge into one record, with a later scalar replacing an
    // earlier one. So user_id ends as 2 and reason is 3, DEVICE_UNLINKED.
    ASSERT_TRUE(twice.ParseFromString(hexBytes(
        ("aa 01 09 " + Fixed64(1, "09") + " aa 01 09 " + Fixed64(2, "09") + " aa 01 02 10 03")
            .c_str())));
    EXPECT_EQ(2u, twice.user_logout().user_id());
    EXPECT_EQ(hsd::LOGOUT_REASON_DEVICE_UNLINKED, twice.user_logout().reason());

    // Clear leaves every event absent but keeps the records for reuse.
    hsd::EventUserLogin* record = back.mutable_user_login();
    back.Clear();
    EXPECT_FALSE(back.has_user_login());
    EXPECT_FALSE(back.has_sw_update_progress());
    EXPECT_EQ(record, back.mutable_user_login());
    EXPECT_EQ(0u, record->user_id());
}

TEST(HsdiEventEnvelope, AnIncompleteEventMakesTheDequeuedListIncomplete)
{
    hsd::EventsDequeueOutput out;
    out.add_events()->mutable_dataset_change();  // no required field: always complete
    EXPECT_TRUE(out.IsInitialized());

    hsd::HsdiEvent* ev = out.add_events();
    ev->mutable_user_login();  // present without its user_id
    // user_login being present without its user_id makes both the event and the whole list
    // incomplete. The error path names the element index, 1.
    EXPECT_FALSE(ev->IsInitialized());
    EXPECT_FALSE(out.IsInitialized());
    EXPECT_EQ("events[1].user_login.user_id", out.InitializationErrorString());

    hsd::EventsDequeueOutput parsed;
    // The partial serialization writes the incomplete event, and the checked parse refuses it. It
    // succeeds once user_id is set and the strict serializer is used.
    EXPECT_FALSE(parsed.ParseFromString(out.SerializePartialAsString()));
    ev->mutable_user_login()->set_user_id(4);
    EXPECT_TRUE(parsed.ParseFromString(out.SerializeAsString()));
    ASSERT_EQ(2, parsed.events_size());
    EXPECT_EQ(4u, parsed.events(1).user_login().user_id());

    // A nested required field: the connection change's status needs a state.
    hsd::HsdiEvent conn;
    conn.mutable_device_connection_change()->set_device_id(1);
    conn.mutable_device_connection_change()->mutable_status();
    // device_id is set, but the present status lacks its required state, so the path runs two
    // levels deep.
    EXPECT_EQ("device_connection_change.status.state", conn.InitializationErrorString());
}

TEST(HsdiSyncEventsUnknown, UndefinedEnumerationNumbersAndUnknownFieldsAreKept)
{
    struct Row {
        const char* what;
        google::protobuf::Message* msg;
        std::string in;
        std::string out;  // known fields first, then what was kept, in arrival order
        bool initialized;
    };
    hsd::ObjectSyncState object;
    hsd::EventAsyncUploadCompletion upload;
    hsd::SyncEventFileStatus file_status;
    hsd::SyncEventError error;
    hsd::GetSyncStateInput features;
    hsd::GetSyncStateOutput thumbs;
    hsd::GetSyncStateOutput gaps;
    hsd::HsdiEvent envelope;
    hsd::EventDeviceInfoChange device;
    // Fields 1 to 3 are fixed64 and field 4 is a fixed32 ("25") of 4. All are defined, so they
    // come back in place.
    const std::string ids = Fixed64(1, "09") + " " + Fixed64(2, "11") + " " + Fixed64(3, "19") +
                            " 25 04 00 00 00";
    // Undefined enumeration numbers are not stored in their field. They go to the unknown set and
    // are written after the known fields. Where that field is required (object, upload,
    // file_status, device), the record is incomplete. Fields 7, 8, 27 ("d8 01") and 35 ("98 02")
    // of the reply keep their arrival order after 1, 2 and 36. Envelope field 20 arriving as a
    // varint ("a0 01") does not match its message type and stays unknown, as do fields 35 and 1,
    // so that rewrite equals its input.
    const Row rows[] = {
        {"required state 3", &object, "08 03 " + Fixed64(5, "11"), Fixed64(5, "11") + " 08 03",
         false},
        {"required upload state 7", &upload, ids + " 28 07 30 01", ids + " 30 01 28 07", false},
        {"required change type 4", &file_status, "18 04 0a 01 66 " + Fixed64(1, "11"),
         "0a 01 66 " + Fixed64(1, "11") + " 18 04", false},
        {"device change type 4", &device, Fixed64(1, "09") + " 10 04", Fixed64(1, "09") + " 10 04",
         false},
        {"field 2 is a gap in SyncEventError", &error, "10 05 08 01 32 01 6e",
         "08 01 32 01 6e 10 05", true},
        {"unpacked repeated enumeration with an undefined 8", &features,
         "b0 01 14 b0 01 08 b0 01 1e", "b0 01 14 b0 01 1e b0 01 08", true},
        {"unpacked repeated enumeration with an undefined 999", &thumbs,
         "08 01 e8 01 14 e8 01 e7 07 e8 01 1e 10 01", "08 01 10 01 e8 01 14 e8 01 1e e8 01 e7 07",
         true},
        {"fields 7, 8, 27 and 35 of the sync reply", &gaps,
         "38 01 08 01 42 00 d8 01 02 10 01 98 02 03 a0 02 01",
         "08 01 10 01 a0 02 01 38 01 42 00 d8 01 02 98 02 03", true},
        {"envelope field 35, and field 20 with a varint wire type", &envelope,
         "9a 02 00 a0 01 05 " + std::string("0a 01 61"), "9a 02 00 a0 01 05 0a 01 61", true},
    };
    // The partial parse is needed because several rows leave a required field absent. Each row
    // parses into its own record.
    for (const Row& r : rows) {
        ASSERT_TRUE(r.msg->ParsePartialFromString(hexBytes(r.in.c_str()))) << r.what;
        EXPECT_EQ(r.initialized, r.msg->IsInitialized()) << r.what;
        EXPECT_EQ(toHex(hexBytes(r.out.c_str())), Wire(*r.msg)) << r.what;
    }
    // The undefined numbers left has_ false, and the accessor reads the unset value.
    EXPECT_FALSE(object.has_state());
    EXPECT_EQ(hsd::SYNC_STATE_NOT_IN_SYNC_FOLDER, object.state());
    EXPECT_FALSE(upload.has_state());
    EXPECT_FALSE(file_status.has_change_type());
    // Each repeated list keeps only its two defined values; the undefined one is kept in the
    // unknown set.
    EXPECT_EQ(2, features.get_sync_states_for_features_size());
    EXPECT_EQ(2, thumbs.mm_thumb_sync_enabled_types_size());
    // The mismatched field 20 did not create user_login.
    EXPECT_FALSE(envelope.has_user_login());
    EXPECT_FALSE(envelope.has_su_message());

    // The Ulvo summary defines 1 and 4 to 11 only.
    for (int v = 0; v <= 12; ++v) {
        hsd::EventUlvoStatusChange ulvo;
        ASSERT_TRUE(ulvo.ParsePartialFromString(
            hexBytes(("08 " + toHex(std::string(1, char(v)))).c_str())));
        EXPECT_EQ(v == 1 || (v >= 4 && v <= 11), ulvo.has_status_summary()) << v;
        EXPECT_EQ(ulvo.has_status_summary(), ulvo.IsInitialized()) << v;
    }
}

TEST(HsdiSyncEventsUnknown, PackedIdentifiersAreReadAndWrittenUnpacked)
{
    // Three ids, each with its own tag 0x09 (field 1, wire type 1) and eight value bytes.
    const std::string unpacked = Fixed64(1, "09") + " " + Fixed64(2, "09") + " " + Fixed64(3, "09");
    // One tag 0x0a (field 1, wire type 2) with length 0x18 = 24 bytes, which holds three
    // eight-byte values.
    const std::string packed = "0a 18 01 " + std::string(kZero7) + " 02 " + kZero7 + " 03 " +
                               kZero7;

    hsd::EventDatasetChange change;
    EXPECT_TRUE(change.IsInitialized());
    EXPECT_EQ(0u, change.ByteSizeLong());
    // The parser accepts the packed form. The serializer writes each id separately, 3 × 9 = 27
    // bytes.
    ASSERT_TRUE(change.ParseFromString(hexBytes(packed.c_str())));
    ASSERT_EQ(3, change.dataset_id_size());
    EXPECT_EQ(3u, change.dataset_id(2));
    EXPECT_EQ(toHex(hexBytes(unpacked.c_str())), Wire(change));
    EXPECT_EQ(27u, change.ByteSizeLong());
    // Parsing into a record that already holds ids appends, in either form.
    ASSERT_TRUE(change.MergeFromString(hexBytes(unpacked.c_str())));
    // Merging appends in either form: 3 + 3 + 3 = 9 ids.
    ASSERT_TRUE(change.MergeFromString(hexBytes(packed.c_str())));
    EXPECT_EQ(9, change.dataset_id_size());

    hsd::GetSyncStateInput in;
    // Field 8 packed ("42", length 16, ids 5 and 6) comes back unpacked under tag 0x41.
    ASSERT_TRUE(in.ParseFromString(
        hexBytes(("42 10 05 " + std::string(kZero7) + " 06 " + kZero7).c_str())));
    ASSERT_EQ(2, in.get_sync_states_for_datasets_size());
    EXPECT_EQ(toHex(hexBytes((Fixed64(5, "41") + " " + Fixed64(6, "41")).c_str())), Wire(in));
}

}  // namespace
