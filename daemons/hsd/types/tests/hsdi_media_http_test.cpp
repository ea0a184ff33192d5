// Wire form of the media catalog, pairing, photo stream, shared files,
// remote executable and HTTP service messages of the daemon interface.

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

// Sets all three fields of RemoteExecutableInfo, so the result always encodes to exactly
// kExecutable. Rows that drop version_num afterwards rely on the other two fields still being set.
void FillExecutable(hsd::RemoteExecutableInfo* info)
{
    info->set_name("a");
    info->set_absolute_path("/b");
    info->set_version_num(1);
}

// Field 1 (0a) holds name "a" and field 2 (12) holds "/b". Field 3 uses wire type 1 (19), so
// version_num is a fixed 8-byte little-endian value rather than a varint. That makes 3 + 4 + 9 =
// 16 bytes, which is the 0x10 length prefix used wherever this message is embedded below.
const char kExecutable[] = "0a 01 61 12 02 2f 62 19 01 00 00 00 00 00 00 00";

TEST(HsdiMediaHttpMessages, MediaPairingFilesAndHttpClassesAtTheirPositions)
{
    // Each row pairs a message descriptor with two numbers. The middle numbers run without a gap
    // from 144 to 199, with 122 apart. For RemoteExecutableInfo the last number, 3, matches the
    // three fields seen in kExecutable.
    expectPlaced({
        {hsd::PrivateMsaDataCommitInput::descriptor(), 122, 4},
        {hsd::BeginMetadataTransactionInput::descriptor(), 144, 3},
        {hsd::UpdateMetadataInput::descriptor(), 145, 1},
        {hsd::DeleteMetadataInput::descriptor(), 146, 1},
        {hsd::DeleteCollectionInput::descriptor(), 147, 1},
        {hsd::GetCollectionDetailsInput::descriptor(), 148, 1},
        {hsd::GetCollectionDetailsOutput::descriptor(), 149, 1},
        {hsd::BeginCatalogInput::descriptor(), 150, 1},
        {hsd::CommitCatalogInput::descriptor(), 151, 1},
        {hsd::EndCatalogInput::descriptor(), 152, 1},
        {hsd::DeleteCatalogInput::descriptor(), 153, 1},
        {hsd::MSAGetContentURLInput::descriptor(), 154, 5},
        {hsd::MSAGetContentURLOutput::descriptor(), 155, 1},
        {hsd::MCAQueryMetadataObjectsInput::descriptor(), 156, 4},
        {hsd::MCAQueryMetadataObjectsOutput::descriptor(), 157, 1},
        {hsd::RequestPairingInput::descriptor(), 158, 5},
        {hsd::RequestPairingOutput::descriptor(), 159, 1},
        {hsd::RespondToPairingRequestInput::descriptor(), 160, 3},
        {hsd::RequestPairingPinInput::descriptor(), 161, 2},
        {hsd::RequestPairingPinOutput::descriptor(), 162, 1},
        {hsd::GetPairingStatusInput::descriptor(), 163, 1},
        {hsd::GetPairingStatusOutput::descriptor(), 164, 2},
        {hsd::HSDIQuerySnapflowObjectsInput::descriptor(), 165, 3},
        {hsd::HSDIQuerySnapflowObjectsOutput::descriptor(), 166, 1},
        {hsd::SnapflowQueryObject::descriptor(), 167, 5},
        {hsd::SnapflowContentDirectoryObject::descriptor(), 168, 3},
        {hsd::SnapflowItemFields::descriptor(), 169, 6},
        {hsd::SnapflowAlbumFields::descriptor(), 170, 3},
        {hsd::SharedFilesStoreFileInput::descriptor(), 171, 4},
        {hsd::SharedFilesStoreFileOutput::descriptor(), 172, 2},
        {hsd::SharedFilesShareFileInput::descriptor(), 173, 5},
        {hsd::SharedFilesUnshareFileInput::descriptor(), 174, 4},
        {hsd::SharedFilesDeleteSharedFileInput::descriptor(), 175, 3},
        {hsd::SharedFilesQueryInput::descriptor(), 176, 4},
        {hsd::SharedFilesQueryObject::descriptor(), 177, 7},
        {hsd::SharedFilesQueryOutput::descriptor(), 178, 1},
        {hsd::RemoteExecutableInfo::descriptor(), 179, 3},
        {hsd::RegisterRemoteExecutableInput::descriptor(), 180, 3},
        {hsd::UnregisterRemoteExecutableInput::descriptor(), 181, 3},
        {hsd::ListRegisteredRemoteExecutablesInput::descriptor(), 182, 2},
        {hsd::ListRegisteredRemoteExecutablesOutput::descriptor(), 183, 1},
        {hsd::HttpServiceCreateOutput::descriptor(), 184, 1},
        {hsd::HttpServiceDestroyInput::descriptor(), 185, 1},
        {hsd::HttpServiceCancelInput::descriptor(), 186, 1},
        {hsd::HttpServiceGetStreamInput::descriptor(), 187, 6},
        {hsd::HttpServiceGetInput::descriptor(), 188, 5},
        {hsd::HttpServiceGetOutput::descriptor(), 189, 2},
        {hsd::HttpServicePostStreamInput::descriptor(), 190, 4},
        {hsd::HttpServicePostInput::descriptor(), 191, 5},
        {hsd::HttpServicePostOutput::descriptor(), 192, 2},
        {hsd::HttpServiceDeleteInput::descriptor(), 193, 5},
        {hsd::HttpServiceDeleteOutput::descriptor(), 194, 2},
        {hsd::HttpServicePutStreamInput::descriptor(), 195, 4},
        {hsd::HttpServicePutInput::descriptor(), 196, 5},
        {hsd::HttpServicePutOutput::descriptor(), 197, 2},
        {hsd::HttpServiceRetrieveStreamResponseInput::descriptor(), 198, 1},
        {hsd::HttpServiceRetrieveStreamResponseOutput::descriptor(), 199, 4},
    });
}

TEST(HsdiMediaHttpMessages, EncodeToGoldenBytes)
{
    // Each row gives a case name, a builder and the exact bytes expected. A field that was
    // explicitly set is written even when it holds zero, false or an empty string.
    const std::vector<EncodeRow> cases = {
        {"catalog type unset", New<hsd::EndCatalogInput>(), ""},
        {"catalog type video", New<hsd::BeginCatalogInput>([](auto& m) {
             // catalog_type is field 1, a varint, so the tag is 08 and MM_CATALOG_VIDEO is written
             // as 03.
             m.set_catalog_type(media_metadata::MM_CATALOG_VIDEO);
         }),
         hexBytes("08 03")},
        {"catalog type set to its first value is written",
         New<hsd::DeleteCatalogInput>(
             [](auto& m) { m.set_catalog_type(media_metadata::MM_CATALOG_MUSIC); }),
         hexBytes("08 01")},
        {"content URL request", New<hsd::MSAGetContentURLInput>([](auto& m) {
             // user_id is fixed64 field 1 (09 plus 8 bytes) and catalog_type is varint field 2.
             // collection_id and object_id are length-delimited fields 3 and 4 (1a, 22). is_thumb,
             // field 5, is absent because it was never set.
             m.set_user_id(1);
             m.set_catalog_type(media_metadata::MM_CATALOG_PHOTO);
             m.set_collection_id("c");
             m.set_object_id("o");
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 10 02 1a 01 63 22 01 6f")},
        {"content URL request with is_thumb false", New<hsd::MSAGetContentURLInput>([](auto& m) {
             m.set_user_id(1);
             m.set_catalog_type(media_metadata::MM_CATALOG_PHOTO);
             m.set_collection_id("c");
             m.set_object_id("o");
             // Explicitly setting is_thumb to false adds 28 00, unlike the row above where it was
             // left unset.
             m.set_is_thumb(false);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 10 02 1a 01 63 22 01 6f 28 00")},
        {"metadata transaction", New<hsd::BeginMetadataTransactionInput>([](auto& m) {
             // Worked varint: 300 is 0b1_0010_1100. The low seven bits 0x2c with the continuation
             // bit give ac, and 300 >> 7 = 2 gives 02. reset_collection is field 3 (18 01).
             m.set_collection_id("abc");
             m.set_collection_timestamp(300);
             m.set_reset_collection(true);
         }),
         hexBytes("0a 03 61 62 63 10 ac 02 18 01")},
        {"private commit with user id 0",
         New<hsd::PrivateMsaDataCommitInput>([](auto& m) { m.set_user_id(0); }),
         hexBytes("09 00 00 00 00 00 00 00 00")},
        {"metadata query without search or sort",
         New<hsd::MCAQueryMetadataObjectsInput>([](auto& m) {
             // cloud_device_id is fixed64 field 1. filter_field MCA_MDQUERY_VIDEOALBUM is varint
             // field 2 with value 8. Fields 3 and 4 never appear.
             m.set_cloud_device_id(2);
             m.set_filter_field(media_metadata::MCA_MDQUERY_VIDEOALBUM);
         }),
         hexBytes("09 02 00 00 00 00 00 00 00 10 08")},
        {"pairing request with an empty hardware id",
         New<hsd::RequestPairingInput>([](auto& m) { m.set_device_hwid(""); }), hexBytes("22 00")},
        {"pairing request keeps duplicate attributes in order",
         New<hsd::RequestPairingInput>([](auto& m) {
             // host_deviceid is fixed64 field 2 (11). Each attribute is a 6-byte field-5 record
             // (2a 06) holding key field 1 and value field 2. Both records stay in insertion
             // order, and the duplicate key is not merged.
             m.set_host_deviceid(0);
             m.set_device_hwid("d");
             for (const char* v : {"1", "2"}) {
                 auto* a = m.add_pairing_attributes();
                 a->set_key("k");
                 a->set_value(v);
             }
         }),
         hexBytes(
             "11 00 00 00 00 00 00 00 00 22 01 64 2a 06 0a 01 6b 12 01 31 2a 06 0a 01 6b 12 01 32")},
        {"negative accepted_pairing is a ten-byte int32 varint",
         New<hsd::RespondToPairingRequestInput>([](auto& m) {
             // An int32 of -1 is sign-extended to 64 bits before varint encoding. That gives nine
             // ff bytes and a final 01. user_id here is fixed64 field 3 (19).
             m.set_transaction_id("t");
             m.set_accepted_pairing(-1);
             m.set_user_id(1);
         }),
         hexBytes("0a 01 74 10 ff ff ff ff ff ff ff ff ff 01 19 01 00 00 00 00 00 00 00")},
        {"snapflow query for items", New<hsd::HSDIQuerySnapflowObjectsInput>([](auto& m) {
             // SNAPFLOW_QUERY_ITEM is written as the varint 1 in field 1.
             m.set_filter_field(hsd::SNAPFLOW_QUERY_ITEM);
         }),
         hexBytes("08 01")},
        {"snapflow device id is a varint, 2^63 takes ten bytes",
         New<hsd::SnapflowItemFields>([](auto& m) { m.set_ori_deviceid(uint64_t{1} << 63); }),
         hexBytes("30 80 80 80 80 80 80 80 80 80 01")},
        {"snapflow album", New<hsd::SnapflowQueryObject>([](auto& m) {
             // The accessor is lower case, but the field is number 2 (12). Its 7-byte body holds
             // album_name, item_count 2, and item_total_size 0, which is written because it was
             // set.
             auto* album = m.mutable_snapflow_album();
             album->set_album_name("x");
             album->set_item_count(2);
             album->set_item_total_size(0);
         }),
         hexBytes("12 07 0a 01 78 10 02 18 00")},
        {"shared file delete", New<hsd::SharedFilesDeleteSharedFileInput>([](auto& m) {
             // comp_id is also fixed64 (field 2, tag 11), so both ids take nine bytes each.
             m.set_user_id(1);
             m.set_comp_id(2);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00")},
        {"shared file share with mail flag false and recipients",
         New<hsd::SharedFilesShareFileInput>([](auto& m) {
             // recipient_emails is repeated field 4. The empty address is kept as its own element
             // (22 00) after "a@b". The false mail flag, field 5, is written as 28 00. Field 3
             // does not appear.
             m.set_user_id(1);
             m.set_comp_id(2);
             m.add_recipient_emails("a@b");
             m.add_recipient_emails("");
             m.set_is_send_sharing_mail(false);
         }),
         hexBytes(
             "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 22 03 61 40 62 22 00 28 00")},
        {"shared files query", New<hsd::SharedFilesQueryInput>([](auto& m) {
             // sync_feature is varint field 2 and is written as the single byte 51.
             m.set_user_id(1);
             m.set_sync_feature(hsd::SYNC_FEATURE_SHARED_FILES_PHOTOS_SHARED_BY_ME);
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 10 51")},
        {"shared file revision 0 that was set",
         New<hsd::SharedFilesQueryObject>([](auto& m) { m.set_revision(0); }),
         hexBytes("11 00 00 00 00 00 00 00 00")},
        {"remote executable", New<hsd::RemoteExecutableInfo>([](auto& m) { FillExecutable(&m); }),
         hexBytes(kExecutable)},
        {"remote executable registration embeds the info as field 3",
         New<hsd::RegisterRemoteExecutableInput>([](auto& m) {
             // app_key is field 2 and the nested info is field 3 (1a). The info's length prefix 10
             // is the 16 bytes of kExecutable.
             m.set_user_id(1);
             m.set_app_key("k");
             FillExecutable(m.mutable_remote_executable_info());
         }),
         hexBytes("09 01 00 00 00 00 00 00 00 12 01 6b 1a 10") + hexBytes(kExecutable)},
        {"two registered executables", New<hsd::ListRegisteredRemoteExecutablesOutput>([](auto& m) {
             // The repeated field 1 writes each element as its own 0a 10 record. No packing or
             // merging happens.
             FillExecutable(m.add_registered_remote_executables());
             FillExecutable(m.add_registered_remote_executables());
         }),
         hexBytes("0a 10") + hexBytes(kExecutable) + hexBytes("0a 10") + hexBytes(kExecutable)},
        {"HTTP GET with a body holding NUL bytes and a length above 32 bits",
         New<hsd::HttpServiceGetInput>([](auto& m) {
             // handle 0 and the empty uri are written because they were set. The two identical
             // headers stay as two field-3 elements. The body keeps its NUL byte (61 00 62). For
             // the length, 2^32 gives four 80 bytes for bits 0 to 27, and then 2^32 >> 28 = 16,
             // written as 10.
             m.set_handle(0);
             m.set_uri("");
             m.add_headers("h");
             m.add_headers("h");
             m.set_req_body(std::string("a\0b", 3));
             m.set_req_body_len(uint64_t{1} << 32);
         }),
         hexBytes("08 00 12 00 1a 01 68 1a 01 68 22 03 61 00 62 28 80 80 80 80 10")},
        {"HTTP GET stream adds the receive port", New<hsd::HttpServiceGetStreamInput>([](auto& m) {
             // recv_port is varint field 6 (tag 30), and 80 is 0x50. Fields 3 to 5 are skipped
             // because they were never set.
             m.set_handle(1);
             m.set_uri("/");
             m.set_recv_port(80);
         }),
         hexBytes("08 01 12 01 2f 30 50")},
        {"HTTP POST stream field 4 is a varint port",
         New<hsd::HttpServicePostStreamInput>([](auto& m) {
             // In the POST stream message field 4 is a varint (tag 20). In the plain POST message
             // field 4 is length-delimited (tag 22). UnknownInputIsKept relies on this clash.
             m.set_handle(1);
             m.set_uri("/");
             m.set_snd_port(5);
         }),
         hexBytes("08 01 12 01 2f 20 05")},
        {"HTTP stream response", New<hsd::HttpServiceRetrieveStreamResponseOutput>([](auto& m) {
             // Worked varint: 200 is 0x48 with the continuation bit, giving c8, then 200 >> 7 = 1.
             // resp_body is field 3, written empty.
             m.set_response_code(200);
             m.set_resp_body("");
         }),
         hexBytes("08 c8 01 1a 00")},
    };
    expectEncodings(cases);
}

TEST(HsdiMediaHttpMessages, RequiredFieldsDecideInitialization)
{
    // Each row gives the IsInitialized result expected for the built message. False always traces
    // to a required field that is unset at some depth.
    const std::vector<InitRow> cases = {
        {"catalog messages have no required field", New<hsd::CommitCatalogInput>(), true},
        {"content URL request without catalog_type", New<hsd::MSAGetContentURLInput>([](auto& m) {
             // Four fields are set, but the missing catalog_type alone makes the message
             // uninitialized.
             m.set_user_id(0);
             m.set_collection_id("c");
             m.set_object_id("o");
             m.set_is_thumb(true);
         }),
         false},
        {"metadata update whose object lacks its source",
         New<hsd::UpdateMetadataInput>([](auto& m) { m.mutable_metadata()->set_object_id("o"); }),
         false},
        {"metadata update with a complete object", New<hsd::UpdateMetadataInput>([](auto& m) {
             m.mutable_metadata()->set_object_id("o");
             m.mutable_metadata()->set_source(media_metadata::MEDIA_SOURCE_LIBRARY);
         }),
         true},
        {"pairing request with every field but device_hwid",
         New<hsd::RequestPairingInput>([](auto& m) {
             // device_hwid is the one required field here. Setting the other four fields does not
             // make up for it.
             m.set_host_hwid("h");
             m.set_host_deviceid(1);
             m.set_pin("1234");
             auto* a = m.add_pairing_attributes();
             a->set_key("k");
             a->set_value("v");
         }),
         false},
        {"pairing request with one attribute lacking its value",
         New<hsd::RequestPairingInput>([](auto& m) {
             // Each element of a repeated message field is checked. One incomplete attribute fails
             // the message even beside a complete one.
             m.set_device_hwid("d");
             auto* a = m.add_pairing_attributes();
             a->set_key("k");
             a->set_value("v");
             m.add_pairing_attributes()->set_key("k");
         }),
         false},
        {"snapflow query whose filter was never set", New<hsd::HSDIQuerySnapflowObjectsInput>(),
         false},
        {"snapflow object with neither item nor album", New<hsd::SnapflowQueryObject>(), true},
        {"snapflow object with an empty content directory object",
         New<hsd::SnapflowQueryObject>([](auto& m) { m.mutable_scdo(); }), false},
        {"snapflow item lacking only file_size", New<hsd::SnapflowItemFields>([](auto& m) {
             // file_size is not required, so this item is complete once the five listed fields are
             // set, even when they hold zero.
             m.set_identifier("i");
             m.set_title("t");
             m.set_album_name("a");
             m.set_date_time(0);
             m.set_ori_deviceid(0);
         }),
         true},
        {"shared files query without sync_feature",
         New<hsd::SharedFilesQueryInput>([](auto& m) { m.set_user_id(1); }), false},
        {"shared file store reply with nothing set", New<hsd::SharedFilesStoreFileOutput>(), true},
        {"registration whose info lacks version_num",
         New<hsd::RegisterRemoteExecutableInput>([](auto& m) {
             m.set_user_id(1);
             m.set_app_key("k");
             FillExecutable(m.mutable_remote_executable_info());
             // Clearing version_num after FillExecutable leaves the nested info, and therefore the
             // registration, uninitialized.
             m.mutable_remote_executable_info()->clear_version_num();
         }),
         false},
        {"HTTP GET stream without recv_port", New<hsd::HttpServiceGetStreamInput>([](auto& m) {
             m.set_handle(1);
             m.set_uri("/");
         }),
         false},
        {"HTTP PUT stream without snd_port", New<hsd::HttpServicePutStreamInput>([](auto& m) {
             m.set_handle(1);
             m.set_uri("/");
         }),
         false},
        {"HTTP DELETE without uri",
         New<hsd::HttpServiceDeleteInput>([](auto& m) { m.set_handle(1); }), false},
        {"HTTP PUT with handle 0 and an empty uri", New<hsd::HttpServicePutInput>([](auto& m) {
             // Required fields need presence, not nonzero values. A handle of 0 and an empty uri
             // satisfy them.
             m.set_handle(0);
             m.set_uri("");
         }),
         true},
        {"plain HTTP output with nothing set", New<hsd::HttpServicePostOutput>(), true},
        {"stream response with a body but no response_code",
         New<hsd::HttpServiceRetrieveStreamResponseOutput>([](auto& m) {
             // Setting the error message and body does not replace the required response_code.
             m.set_error_message("e");
             m.set_resp_body("b");
         }),
         false},
    };
    expectInitialization(cases);
}

// A reply in which any element or nested record lacks a required field does
// not parse, however many good elements stand beside it.
TEST(HsdiMediaHttpMessages, RepliesWithIncompleteElementsFailToParse)
{
    // Each row builds a message that can be written but is incomplete somewhere inside. Reading
    // that back with the full check is expected to fail.
    const std::vector<ParseFailRow> cases = {
        {"collection object without source", New<hsd::GetCollectionDetailsOutput>([](auto& m) {
             // The first element is complete, and only the second lacks source. One bad element is
             // enough.
             auto* good = m.add_metadata();
             good->set_object_id("a");
             good->set_source(media_metadata::MEDIA_SOURCE_WMP);
             m.add_metadata()->set_object_id("b");
         })},
        {"query object whose cdo lacks object_id",
         New<hsd::MCAQueryMetadataObjectsOutput>([](auto& m) {
             m.add_content_objects();
             m.add_content_objects()->mutable_cdo()->set_source(
                 media_metadata::MEDIA_SOURCE_ITUNES);
         })},
        {"snapflow item without ori_deviceid",
         New<hsd::HSDIQuerySnapflowObjectsOutput>([](auto& m) {
             // The missing ori_deviceid sits three levels down: reply, content object, scdo, then
             // item. Unlike file_size, it is required.
             auto* scdo = m.add_content_objects()->mutable_scdo();
             scdo->set_comp_id("c");
             auto* item = scdo->mutable_snapflow_item();
             item->set_identifier("i");
             item->set_title("t");
             item->set_album_name("a");
             item->set_date_time(1);
         })},
        {"shared file without name",
         New<hsd::SharedFilesQueryOutput>([](auto& m) { m.add_query_objects()->set_comp_id(1); })},
        {"registered executable without version_num",
         New<hsd::ListRegisteredRemoteExecutablesOutput>([](auto& m) {
             // The first executable is complete. The second lacks only version_num.
             FillExecutable(m.add_registered_remote_executables());
             auto* bad = m.add_registered_remote_executables();
             bad->set_name("a");
             bad->set_absolute_path("/b");
         })},
        {"pairing status without status",
         New<hsd::GetPairingStatusOutput>([](auto& m) { m.set_user_name("u"); })},
        {"stream response without response_code",
         New<hsd::HttpServiceRetrieveStreamResponseOutput>(
             [](auto& m) { m.set_resp_body(std::string("\0\0", 2)); })},
    };
    expectParseFailures(cases);
}

// Undefined enumeration numbers and fields a message does not define are kept
// and written back after the known fields; the enumeration field stays unset.
TEST(HsdiMediaHttpMessages, UnknownInputIsKept)
{
    // Each case gives bytes to parse into a fresh message, the bytes expected when it is written
    // back, and whether it should count as initialized afterwards.
    struct Case {
        const char* name;
        testsupport::Builder fresh;
        std::string wire;
        std::string rewritten;
        bool initialized;
    };
    const std::vector<Case> cases = {
        {"catalog type 4", New<hsd::BeginCatalogInput>(), hexBytes("08 04"), hexBytes("08 04"),
         true},
        {"content URL request with catalog type 4", New<hsd::MSAGetContentURLInput>(),
         hexBytes("10 04 09 01 00 00 00 00 00 00 00 1a 00 22 00"),
         hexBytes("09 01 00 00 00 00 00 00 00 1a 00 22 00 10 04"), false},
        {"metadata query with filter 0", New<hsd::MCAQueryMetadataObjectsInput>(),
         hexBytes("09 01 00 00 00 00 00 00 00 10 00"), hexBytes("09 01 00 00 00 00 00 00 00 10 00"),
         false},
        {"snapflow filter 3", New<hsd::HSDIQuerySnapflowObjectsInput>(), hexBytes("08 03"),
         hexBytes("08 03"), false},
        {"shared files query with feature 8 in the enumeration's gap",
         New<hsd::SharedFilesQueryInput>(), hexBytes("10 08 09 01 00 00 00 00 00 00 00"),
         hexBytes("09 01 00 00 00 00 00 00 00 10 08"), false},
        {"private commit with an undefined field 2", New<hsd::PrivateMsaDataCommitInput>(),
         hexBytes("10 07 09 00 00 00 00 00 00 00 00 18 01"),
         hexBytes("09 00 00 00 00 00 00 00 00 18 01 10 07"), true},
        {"pairing request with an undefined field 6", New<hsd::RequestPairingInput>(),
         hexBytes("32 01 7a 22 01 64"), hexBytes("22 01 64 32 01 7a"), true},
        {"HTTP GET stream with an undefined field 7", New<hsd::HttpServiceGetStreamInput>(),
         hexBytes("38 09 08 01 12 00 30 02"), hexBytes("08 01 12 00 30 02 38 09"), true},
        {"POST stream encoding read as a plain POST keeps the port",
         New<hsd::HttpServicePostInput>(), hexBytes("08 01 12 01 2f 20 05"),
         hexBytes("08 01 12 01 2f 20 05"), true},
        {"plain POST with a body read as a POST stream keeps the body",
         New<hsd::HttpServicePostStreamInput>(), hexBytes("08 01 12 01 2f 22 02 00 ff"),
         hexBytes("08 01 12 01 2f 22 02 00 ff"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.fresh();
        // The partial parse accepts input with missing required fields, so these cases can check
        // initialization separately.
        ASSERT_TRUE(m->ParsePartialFromString(c.wire));
        EXPECT_EQ(m->IsInitialized(), c.initialized);
        EXPECT_EQ(Wire(*m), toHex(c.rewritten));
    }

    hsd::SharedFilesQueryInput query;
    // The undefined number does not make has_sync_feature true. The getter returns the field's
    // default, SYNC_FEATURE_PHOTO_METADATA, not 8.
    ASSERT_TRUE(query.ParsePartialFromString(hexBytes("10 08")));
    EXPECT_FALSE(query.has_sync_feature());
    EXPECT_EQ(query.sync_feature(), hsd::SYNC_FEATURE_PHOTO_METADATA);
    hsd::HttpServicePostInput post;
    // The full-check parse succeeds because handle and uri are present. The mismatched field 4
    // goes to the unknown fields, so req_body stays absent.
    ASSERT_TRUE(post.ParseFromString(hexBytes("08 01 12 01 2f 20 05")));
    EXPECT_FALSE(post.has_req_body());
}

TEST(HsdiMediaHttpMessages, HttpBodiesCarryAnyOctets)
{
    // Every octet from 0 to 255 appears once, followed by three trailing NULs, for 259 bytes in
    // all.
    std::string body;
    for (int i = 0; i < 256; ++i)
        body.push_back(static_cast<char>(i));
    body += std::string(3, '\0');

    hsd::HttpServicePutInput put;
    put.set_handle(7);
    put.set_uri("/x");
    put.set_req_body(body);
    // A 40-bit length checks that req_body_len is not cut to 32 bits on the way through.
    put.set_req_body_len(0xFFFFFFFFFFULL);
    hsd::HttpServicePutInput put_back;
    ASSERT_TRUE(put_back.ParseFromString(put.SerializeAsString()));
    EXPECT_EQ(put_back.req_body(), body);
    EXPECT_EQ(put_back.req_body_len(), 0xFFFFFFFFFFULL);

    hsd::HttpServiceDeleteOutput out;
    out.set_resp_body(body);
    hsd::HttpServiceDeleteOutput out_back;
    ASSERT_TRUE(out_back.ParseFromString(out.SerializeAsString()));
    EXPECT_EQ(out_back.resp_body(), body);
    EXPECT_EQ(out_back.resp_body().size(), 259u);

    // An empty input parses under the full check, so GetOutput has no required field. Its absent
    // resp_body_len reads as 0.
    hsd::HttpServiceGetOutput empty;
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_FALSE(empty.has_resp_body());
    EXPECT_EQ(empty.resp_body_len(), 0u);
}

TEST(HsdiMediaHttpMessages, SnapflowAlbumKeepsItsSchemaName)
{
    const auto* d = hsd::SnapflowQueryObject::descriptor();
    // The schema spells the field with a capital S, and descriptor lookup is case sensitive. The
    // generated accessors and the field-number constant still use the lower-case form.
    const auto* field = d->FindFieldByName("Snapflow_album");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->number(), hsd::SnapflowQueryObject::kSnapflowAlbumFieldNumber);
    EXPECT_EQ(d->FindFieldByName("snapflow_album"), nullptr);
    EXPECT_EQ(field->message_type(), hsd::SnapflowAlbumFields::descriptor());

    hsd::SnapflowQueryObject obj;
    EXPECT_FALSE(obj.has_snapflow_album());
    obj.mutable_snapflow_album()->set_album_name("trip");
    // Reflection and the generated has/mutable accessors agree on the same field.
    EXPECT_TRUE(obj.GetReflection()->HasField(obj, field));
    // The debug text uses the schema name, capital S included, and not the accessor name.
    EXPECT_NE(obj.DebugString().find("Snapflow_album {"), std::string::npos);
}

}  // namespace
