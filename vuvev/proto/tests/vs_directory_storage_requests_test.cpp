// Wire form, required fields and unknown data of the directory service's
// storage requests (messages 54 to 99 of the directory-service schema).
#include "testsupport/wire_table.h"
#include "vs_directory_fixtures.h"
#include "vuvev_vs_directory_service_types.pb.h"

#include <google/protobuf/descriptor.h>

#include <vector>

namespace {

using namespace vuvev::vsDirectory;
using namespace vs_fixtures;
// Wire helpers and the table runners for schema tests.
using namespace testsupport;

// An archive request with dataset 1, devices 2 and 3, a session and user 5.
template <class M>
std::unique_ptr<M> ArchiveRequest()
{
    // The setters run in a different order from the field numbers, but kArchiveRequest shows the
    // bytes still follow field numbers: datasetId as field 1, the two device ids as field 2, the
    // session as field 3 and userId as field 4, all ids as fixed64.
    auto m = std::make_unique<M>();
    m->set_userid(5);
    FillSession(m->mutable_session());
    m->add_archivestoragedeviceid(2);
    m->add_archivestoragedeviceid(3);
    m->set_datasetid(1);
    return m;
}
// Each device id gets its own 11 tag and eight little-endian bytes, so the list is written
// unpacked. The session block 1a 0b holds 11 bytes: a fixed64 1 under tag 09 (9 bytes) and an
// empty field 2 as 12 00 (2 bytes).
const std::string kArchiveRequest =
    "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00 1a 0b 09 01 00 00 00 00 00 "
    "00 00 12 00 21 05 00 00 00 00 00 00 00";

TEST(VsDirectoryStorageRequests, EncodingsMatchGoldenBytes)
{
    // Each row pairs a message factory with the hex it must serialize to. Rows flagged false leave
    // some field unset that a complete message needs, such as the lone negative port, the empty
    // error and the empty response.
    const std::vector<testsupport::RoundTripRow> rows = {
        {"CreatePersonalStorageNodeInput: version 11 between the flags",
         WithSession<CreatePersonalStorageNodeInput>([](auto& m) {
             // Output follows field numbers, not setter order: userId 2 (11), clusterId 3 (19),
             // clusterName 4 (22 03 plus three bytes), the false flag 5 as 28 00, then version at
             // field 11 (5a 01 76) ahead of fields 12 and 13 (60 01, 68 01). A false that was
             // explicitly set is still written because the field keeps its presence.
             m.set_featuremystorageservercapable(true);
             m.set_featurevirtsynccapable(true);
             m.set_version("v");
             m.set_virtdrivecapable(false);
             m.set_clustername("abc");
             m.set_clusterid(2);
             m.set_userid(1);
         }),
         kSession +
             " 11 01 00 00 00 00 00 00 00 19 02 00 00 00 00 00 00 00 22 03 61 62 63 28 00 5a 01 76 60 01 68 01",
         true},
        {"CreatePersonalStorageNodeInput empty cluster name satisfies the requirement",
         WithSession<CreatePersonalStorageNodeInput>([](auto& m) {
             // An empty string still counts as set and is written as 22 00. The missing-fields
             // test shows that leaving clusterName unset is what gets reported.
             m.set_userid(1);
             m.set_clusterid(2);
             m.set_clustername("");
         }),
         kSession + " 11 01 00 00 00 00 00 00 00 19 02 00 00 00 00 00 00 00 22 00", true},
        {"UpdateStorageNodeConnectionInput: ports, accessTicket 12 before accessTickets 13",
         WithSession<UpdateStorageNodeConnectionInput>([](auto& m) {
             // reportedPort 443 becomes the varint bb 03, since 443 = 59 + 3×128: the low group 59
             // with the continue bit gives 0xbb, followed by 03. The value 80 fits in one byte as
             // 30 50. The single accessTicket (field 12, 62 01 ff) comes before the list (field
             // 13). Each list entry is a 6a block whose length 0c covers 9 bytes of fixed64
             // deviceId plus 3 bytes for ticket "a". Version is field 14, written as 72 00.
             m.set_version("");
             auto* t1 = m.add_accesstickets();
             t1->set_deviceid(1);
             t1->set_accessticket("a");
             auto* t2 = m.add_accesstickets();
             t2->set_deviceid(2);
             t2->set_accessticket("");
             m.set_accessticket("\xff");
             m.set_reportedhttpport(80);
             m.set_reportedport(443);
             m.set_reportedname("");
             m.set_clusterid(0);
             m.set_userid(1);
         }),
         kSession + " 11 01 00 00 00 00 00 00 00 19 " + kZero8 +
             " 22 00 28 bb 03 30 50 62 01 ff 6a 0c 09 01 00 00 00 00 00 00 00 12 01 61"
             " 6a 0b 09 02 00 00 00 00 00 00 00 12 00 72 00",
         true},
        {"UpdateStorageNodeConnectionInput negative port",
         New<UpdateStorageNodeConnectionInput>([](auto& m) { m.set_reportedport(-1); }),
         "28 ff ff ff ff ff ff ff ff ff 01", false},
        {"UpdateStorageNodeFeaturesInput false flag is written",
         New<UpdateStorageNodeFeaturesInput>([](auto& m) { m.set_isvirtdrive(false); }), "20 00",
         false},
        {"UpdatePSNDatasetStatusInput datasetSize 4096",
         New<UpdatePSNDatasetStatusInput>([](auto& m) { m.set_datasetsize(4096); }),
         "31 00 10 00 00 00 00 00 00", false},
        {"response with code 0", OkResponse<AddUserStorageOutput>(), kOk, true},
        {"response with code -1", New<CreatePersonalStorageNodeOutput>([](auto& m) {
             // errorCode -1 takes one byte, 08 01, so it is zigzag-encoded with -1 mapped to 1.
             // The int32 port -1 in the rows above instead sign-extends to ten bytes. In the
             // fixed64 datasetSize row, 4096 is written as 00 10 in little-endian order.
             m.mutable_error()->set_errorcode(-1);
         }),
         "0a 02 08 01", true},
        {"response with an empty error",
         New<UpdateStorageNodeFeaturesOutput>([](auto& m) { m.mutable_error(); }), "0a 00", false},
        {"empty response", New<DeleteUserStorageOutput>(), "", false},
        {"DeleteUserStorageInput", WithSession<DeleteUserStorageInput>([](auto& m) {
             // userId and storageClusterId follow the session as fixed64 fields 2 and 3.
             m.set_userid(2);
             m.set_storageclusterid(3);
         }),
         kSession + " 11 02 00 00 00 00 00 00 00 19 03 00 00 00 00 00 00 00", true},
        {"ListUserStorageInput deviceId 0 is written",
         WithSession<ListUserStorageInput>([](auto& m) {
             m.set_userid(2);
             // A deviceId set to 0 is still written as 19 plus eight zero bytes, because presence
             // decides, not value.
             m.set_deviceid(0);
         }),
         kSession + " 11 02 00 00 00 00 00 00 00 19 " + kZero8, true},
        {"ListUserStorageOutput is 24 bytes", OkResponse<ListUserStorageOutput>([](auto& m) {
             // The 24 bytes are the 4-byte OK error, the 2-byte 12 12 header and an 18-byte
             // element. The element holds storageClusterId (field 1) and usageLimit (field 4),
             // both fixed64.
             auto* s = m.add_storageassignments();
             s->set_storageclusterid(7);
             s->set_usagelimit(8);
         }),
         "0a 02 08 00 12 12 09 07 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00", true},
        {"UserStorageAddress empty", New<UserStorageAddress>(), "", true},
        {"UserStorageAddress record numbering", New<UserStorageAddress>([](auto& m) {
             // The standalone record numbers directPort as field 2 and access_handle as field 7.
             // The response below uses 3 and 8, one higher each, with its field 1 taken by the
             // error. An int32 -1 again costs the ten-byte sign-extended varint.
             m.set_access_handle(9);
             m.set_direct_port(-1);
         }),
         "10 ff ff ff ff ff ff ff ff ff 01 39 09 00 00 00 00 00 00 00", true},
        {"GetUserStorageAddressOutput response numbering",
         OkResponse<GetUserStorageAddressOutput>([](auto& m) {
             m.set_accesshandle(9);
             m.set_directport(-1);
         }),
         kOk + " 18 ff ff ff ff ff ff ff ff ff 01 41 09 00 00 00 00 00 00 00", true},
        {"GetMssInstancesForClusterInput",
         New<GetMssInstancesForClusterInput>([](auto& m) { m.set_clusterid(1); }),
         "09 01 00 00 00 00 00 00 00", true},
        {"GetStorageUnitForDatasetInput", New<GetStorageUnitForDatasetInput>([](auto& m) {
             m.set_userid(1);
             m.set_datasetid(2);
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true},
        {"CreateStorageClusterInput negative type", New<CreateStorageClusterInput>([](auto& m) {
             m.set_clusterid(1);
             m.set_clustername("");
             // clusterType is a plain varint, not zigzag, so -1 takes ten bytes. The value 300 in
             // the next row becomes ac 02, since 300 = 0x2c + 2×128: 0x2c with the continue bit
             // gives ac, followed by 02.
             m.set_clustertype(-1);
         }),
         "09 01 00 00 00 00 00 00 00 12 00 18 ff ff ff ff ff ff ff ff ff 01", true},
        {"CreateStorageClusterInput type 300", New<CreateStorageClusterInput>([](auto& m) {
             m.set_clusterid(1);
             m.set_clustername("");
             m.set_clustertype(300);
         }),
         "09 01 00 00 00 00 00 00 00 12 00 18 ac 02", true},
        {"SendMessageToPSNInput message holds any bytes", New<SendMessageToPSNInput>([](auto& m) {
             m.set_clusterid(1);
             // The length-taking std::string constructor keeps the embedded 00. Built from the
             // literal alone, the string would stop after 0xff and hold one byte.
             m.set_message(std::string("\xff\x00\xfe", 3));
         }),
         "09 01 00 00 00 00 00 00 00 12 03 ff 00 fe", true},
        {"UpdateDatasetStatusInput false flag is written",
         New<UpdateDatasetStatusInput>([](auto& m) { m.set_ansnotificationoff(false); }), "40 00",
         false},
        {"GetSubscriptionDetailsForDeviceOutput with two empty subscriptions",
         OkResponse<GetSubscriptionDetailsForDeviceOutput>([](auto& m) {
             m.add_subscriptions();
             // Each empty element still produces a tag and a zero length (12 00), so the element
             // count survives serialization.
             m.add_subscriptions();
         }),
         kOk + " 12 00 12 00", true},
        {"GetDatasetStatusInput with an empty version", New<GetDatasetStatusInput>([](auto& m) {
             m.set_userid(1);
             m.set_datasetid(2);
             m.set_version("");
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 1a 00", true},
        {"GetUserQuotaStatusInput", New<GetUserQuotaStatusInput>([](auto& m) {
             m.set_userid(1);
             m.set_clusterid(2);
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true},
        {"GetDatasetStatusOutput type and flag", OkResponse<GetDatasetStatusOutput>([](auto& m) {
             m.set_suspendedflag(true);
             m.set_datasettype(IOT_FILES);
         }),
         kOk + " 50 16 70 01", true},
        {"StoreDeviceEventOutput fixed32 count",
         OkResponse<StoreDeviceEventOutput>([](auto& m) { m.set_successcount(1); }),
         kOk + " 15 01 00 00 00", true},
        {"StoreDeviceEventInput event element", WithSession<StoreDeviceEventInput>([](auto& m) {
             m.set_userid(1);
             m.set_deviceid(2);
             auto* e = m.add_eventinfos();
             e->set_appid("a");
             e->set_eventid("b");
             // The element block 22 0f is 15 bytes: appId "a" (3), eventId "b" (3) and startTime
             // as fixed64 field 3 (9). The row above shows that successCount is fixed32 (15 plus
             // four bytes).
             e->set_starttime(0);
         }),
         kSession + " 11 01 00 00 00 00 00 00 00 19 02 00 00 00 00 00 00 00"
                    " 22 0f 0a 01 61 12 01 62 19 00 00 00 00 00 00 00 00",
         true},
        {"GetUpdatedDatasetsInput is 34 bytes", New<GetUpdatedDatasetsInput>([](auto& m) {
             // All five fields are zero or empty, yet they cost 34 bytes: version takes 2, three
             // fixed64 fields take 9 each and one fixed32 field takes 5.
             m.set_count(0);
             m.set_endtime(0);
             m.set_starttime(0);
             m.set_clusterid(0);
             m.set_version("");
         }),
         "0a 00 11 " + kZero8 + " 19 " + kZero8 + " 21 " + kZero8 + " 2d 00 00 00 00", true},
        {"AddDatasetArchiveStorageDeviceInput: session after the list",
         [] { return ArchiveRequest<AddDatasetArchiveStorageDeviceInput>(); }, kArchiveRequest,
         true},
        {"RemoveDatasetArchiveStorageDeviceInput: session after the list",
         [] { return ArchiveRequest<RemoveDatasetArchiveStorageDeviceInput>(); }, kArchiveRequest,
         true},
        {"archive request with an empty list",
         [] {
             // Clearing the list drops both 11 entries, and everything else matches
             // kArchiveRequest byte for byte.
             auto m = ArchiveRequest<AddDatasetArchiveStorageDeviceInput>();
             m->clear_archivestoragedeviceid();
             return m;
         },
         "09 01 00 00 00 00 00 00 00 1a 0b 09 01 00 00 00 00 00 00 00 12 00 21 05 00 00 00 00 00 00 00",
         true},
    };
    // The Add and Remove rows expect the same kArchiveRequest bytes, so the two archive messages
    // share one field layout.
    testsupport::expectRoundTrips(rows);
}

TEST(VsDirectoryStorageRequests, RequiredFieldsAndMissingPaths)
{
    // Each row names the missing fields as dotted paths, with [i] for list elements, joined by ",
    // " in field order. An absent submessage is reported by its own name, and a present but
    // incomplete one by its inner fields.
    const std::vector<testsupport::MissingRow> rows = {
        {"list response: error code and element usage limit",
         New<ListUserStorageOutput>([](auto& m) {
             // mutable_error() alone creates an empty error, so its errorCode counts as missing.
             // Setting only storageClusterId leaves the element's usageLimit unset.
             m.mutable_error();
             m.add_storageassignments()->set_storageclusterid(1);
         }),
         "error.errorCode, storageAssignments[0].usageLimit"},
        {"CreatePersonalStorageNodeInput without cluster name",
         WithSession<CreatePersonalStorageNodeInput>([](auto& m) {
             m.set_userid(1);
             // Only clusterName is reported, so the flags and version are not required. The
             // round-trip test shows that an empty name is enough.
             m.set_clusterid(2);
         }),
         "clusterName"},
        {"UpdateStorageNodeConnectionInput with a ticket lacking its device",
         WithSession<UpdateStorageNodeConnectionInput>([](auto& m) {
             m.set_userid(1);
             m.set_clusterid(2);
             m.set_reportedname("n");
             m.set_reportedport(1);
             m.set_reportedhttpport(2);
             auto* ok = m.add_accesstickets();
             ok->set_deviceid(1);
             ok->set_accessticket("");
             // The first ticket is complete and the second has only an empty accessTicket, so only
             // accessTickets[1].deviceId is reported. The unset top-level accessTicket and version
             // are not required.
             m.add_accesstickets()->set_accessticket("");
         }),
         "accessTickets[1].deviceId"},
        {"empty UpdatePSNDatasetStatusInput", New<UpdatePSNDatasetStatusInput>(),
         "session, userId, datasetUserId, datasetId, clusterId, datasetSize, datasetVersion"},
        {"DeleteUserStorageInput without storageClusterId",
         WithSession<DeleteUserStorageInput>([](auto& m) { m.set_userid(2); }), "storageClusterId"},
        {"GetMssInstancesForClusterOutput element without name",
         OkResponse<GetMssInstancesForClusterOutput>(
             [](auto& m) { m.add_mssinstances()->set_mssid(1); }),
         "mssInstances[0].mssName"},
        {"GetSubscriptionDetailsForDeviceInput whose session lacks its ticket",
         WithTicketlessSession<GetSubscriptionDetailsForDeviceInput>([](auto& m) {
             // The session here is present but lacks serviceTicket, so the path reaches inside it.
             // Compare the empty UpdatePSNDatasetStatusInput above, where an absent session is
             // listed simply as "session".
             m.set_userid(1);
             m.set_deviceid(2);
         }),
         "session.serviceTicket"},
        {"StoreDeviceEventInput element without eventId",
         WithSession<StoreDeviceEventInput>([](auto& m) {
             m.set_userid(1);
             m.set_deviceid(2);
             auto* e = m.add_eventinfos();
             e->set_appid("a");
             // Only eventId is left out, so it is the one path reported, indexed by its element.
             e->set_starttime(0);
         }),
         "eventInfos[0].eventId"},
        {"GetUpdatedDatasetsInput needs its version and complete filters",
         New<GetUpdatedDatasetsInput>([](auto& m) {
             m.set_clusterid(0);
             m.set_starttime(0);
             m.set_endtime(0);
             m.set_count(0);
             // The zero-valued fields satisfy their requirement. The filter with only a name lacks
             // value, and the unset version comes first in field order.
             m.add_filters()->set_name("k");
         }),
         "version, filters[0].value"},
        {"GetUpdatedDatasetsOutput element without type",
         OkResponse<GetUpdatedDatasetsOutput>([](auto& m) {
             auto* d = m.add_datasets();
             d->set_datasetid(1);
             d->set_clusterid(2);
             d->set_userid(3);
             d->set_datasetname("");
             // Every other element field is set, with the empty name and zeros counting as
             // present, which leaves datasetType as the only missing path.
             d->set_lastupdated(4);
         }),
         "datasets[0].datasetType"},
        {"archive request without session",
         [] {
             auto m = ArchiveRequest<RemoveDatasetArchiveStorageDeviceInput>();
             // Clearing only the session leaves the rest of the archive request complete, so
             // "session" is the whole report.
             m->clear_session();
             return m;
         },
         "session"},
        {"GetDatasetStatusOutput with only error", OkResponse<GetDatasetStatusOutput>(), ""},
    };
    // The status row expects an empty string: once the error has its code, datasetType and the
    // suspended flag are optional.
    testsupport::expectMissingFields(rows);
}

TEST(VsDirectoryStorageRequests, ParsingKeepsUnknownDataAndOrder)
{
    // The second hex in each row is the first after parsing and writing back. Known fields come
    // out in field-number order and unknown data after them, so most rows expect reordered bytes.
    // The lambda, where given, inspects the parsed message.
    const std::vector<testsupport::ParseRow> rows = {
        {"bool varint 2 reads true and is written as 1", New<CreatePersonalStorageNodeInput>(),
         "28 02", "28 01", false,
         [](const auto& m) {
             // Tag 28 is field 5 as a varint. The nonzero value 02 parses as true and is written
             // back as 01.
             EXPECT_TRUE(static_cast<const CreatePersonalStorageNodeInput&>(m).virtdrivecapable());
         }},
        {"int32 field with the length-delimited wire type stays unknown",
         New<UpdateStorageNodeConnectionInput>(), "4a 01 00 28 01", "28 01 4a 01 00", false,
         [](const auto& m) {
             // Tag 4a is field 9 with wire type 2, which does not match the int32 field. It is
             // therefore kept as unknown bytes after 28 01, and has_ stays false.
             EXPECT_FALSE(
                 static_cast<const UpdateStorageNodeConnectionInput&>(m).has_reportedbrimloport());
         }},
        {"fixed64 userId sent as varint stays unknown", New<DeleteUserStorageInput>(),
         "10 05 19 03 00 00 00 00 00 00 00", "19 03 00 00 00 00 00 00 00 10 05", false,
         [](const auto& m) {
             // 10 05 is field 2 sent as a varint, but userId is fixed64 (tag 11). It is kept as
             // unknown data and moves after storageClusterId. The next row's 08 01 is unknown for
             // the same reason, and in the row after it, undefined field 9 moves behind
             // ansNotificationOff, whose 02 becomes 01.
             EXPECT_FALSE(static_cast<const DeleteUserStorageInput&>(m).has_userid());
         }},
        {"field 1 sent as varint", New<GetStorageUnitForDatasetInput>(),
         "08 01 11 02 00 00 00 00 00 00 00", "11 02 00 00 00 00 00 00 00 08 01", false, nullptr},
        {"undefined field 9 after ansNotificationOff", New<UpdateDatasetStatusInput>(),
         "48 07 40 02", "40 01 48 07", false, nullptr},
        {"DatasetType 0 kept as unknown", New<GetDatasetStatusOutput>(), "50 00 " + kOk + " 70 01",
         kOk + " 70 01 50 00", true,
         [](const auto& m) {
             // 0 is not a DatasetType value, so the varint goes to unknown data and presence stays
             // false. The getter then falls back to USER, which therefore is not numbered 0. The
             // next row's 23 is treated the same way.
             const auto& o = static_cast<const GetDatasetStatusOutput&>(m);
             EXPECT_FALSE(o.has_datasettype());
             EXPECT_EQ(o.datasettype(), USER);
         }},
        {"DatasetType 23 kept as unknown", New<GetDatasetStatusOutput>(),
         kOk + " 50 17 11 01 00 00 00 00 00 00 00", kOk + " 11 01 00 00 00 00 00 00 00 50 17", true,
         nullptr},
        {"packed archive list written unpacked", New<AddDatasetArchiveStorageDeviceInput>(),
         "12 10 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00",
         "11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00", false, nullptr},
        {"packed and unpacked forms mixed in arrival order",
         New<RemoveDatasetArchiveStorageDeviceInput>(),
         "11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00 12 10 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00",
         "11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00",
         false,
         [](const auto& m) {
             // The parser accepts the packed block 12 10 (two fixed64 values in 16 bytes) even
             // though the field is declared unpacked, and appends its values after the two
             // unpacked entries. All four are written back unpacked, and index 2 holds the packed
             // block's first value.
             const auto& r = static_cast<const RemoveDatasetArchiveStorageDeviceInput&>(m);
             ASSERT_EQ(r.archivestoragedeviceid_size(), 4);
             EXPECT_EQ(r.archivestoragedeviceid(2), 2u);
         }},
        {"two userIds leave the second; two errors merge", New<GetUserQuotaStatusOutput>(),
         "0a 05 08 02 12 01 61 11 01 00 00 00 00 00 00 00 0a 02 08 04 11 02 00 00 00 00 00 00 00",
         "0a 05 08 04 12 01 61 11 02 00 00 00 00 00 00 00", true, nullptr},
        {"list elements in wire order", New<ListUserStorageOutput>(),
         kOk + " 12 12 09 07 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00"
               " 12 12 09 09 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00",
         kOk + " 12 12 09 07 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00"
               " 12 12 09 09 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00",
         true,
         [](const auto& m) {
             // In the previous row the two error blocks merge: the second's code 08 04 (zigzag 2)
             // replaces 08 02 (zigzag 1), while the text "a" is kept, and the later userId 2
             // overwrites 1. Here list elements keep wire order, so element 1 carries cluster id
             // 9.
             EXPECT_EQ(static_cast<const ListUserStorageOutput&>(m)
                           .storageassignments(1)
                           .storageclusterid(),
                       9u);
         }},
    };
    testsupport::expectParses(rows);

    // A packed block whose length is not a whole number of values is malformed.
    AddDatasetArchiveStorageDeviceInput bad;
    // The four bytes after 12 04 cannot hold one 8-byte fixed64, so even the partial parser fails.
    EXPECT_FALSE(bad.ParsePartialFromString(hexBytes("12 04 01 00 00 00")));
}

TEST(VsDirectoryStorageRequests, MergeAndClear)
{
    AddDatasetArchiveStorageDeviceInput to, from;
    // Repeated scalars append: the source's values follow the target's own, giving 2 then 1.
    to.add_archivestoragedeviceid(2);
    from.add_archivestoragedeviceid(1);
    to.MergeFrom(from);
    ASSERT_EQ(to.archivestoragedeviceid_size(), 2);
    EXPECT_EQ(to.archivestoragedeviceid(0), 2u);
    EXPECT_EQ(to.archivestoragedeviceid(1), 1u);

    GetMssInstancesForClusterOutput c, ab;
    c.add_mssinstances()->set_mssname("c");
    ab.add_mssinstances()->set_mssname("a");
    ab.add_mssinstances()->set_mssname("b");
    // Repeated messages append the same way, giving c, a, b.
    c.MergeFrom(ab);
    ASSERT_EQ(c.mssinstances_size(), 3);
    EXPECT_EQ(c.mssinstances(0).mssname(), "c");
    EXPECT_EQ(c.mssinstances(2).mssname(), "b");

    // Sessions merge field by field; ticket lists append.
    UpdateStorageNodeConnectionInput a, b;
    a.mutable_session()->set_sessionhandle(1);
    a.add_accesstickets()->set_deviceid(1);
    b.mutable_session()->set_serviceticket("t");
    b.add_accesstickets()->set_deviceid(2);
    // a keeps its sessionHandle because b never set one, and takes b's serviceTicket.
    a.MergeFrom(b);
    EXPECT_EQ(a.session().sessionhandle(), 1u);
    EXPECT_EQ(a.session().serviceticket(), "t");
    ASSERT_EQ(a.accesstickets_size(), 2);
    EXPECT_EQ(a.accesstickets(1).deviceid(), 2u);

    auto archive = ArchiveRequest<RemoveDatasetArchiveStorageDeviceInput>();
    // Clear() removes the list, the session and the scalars, so nothing is serialized.
    archive->Clear();
    EXPECT_EQ(archive->archivestoragedeviceid_size(), 0);
    EXPECT_FALSE(archive->has_session());
    EXPECT_EQ(archive->SerializePartialAsString(), "");

    GetDatasetStatusOutput status;
    status.mutable_error()->set_errorcode(1);
    status.set_datasettype(CAMERA);
    // After Clear the enum loses its presence and reads back as the default USER instead of
    // CAMERA, and the error submessage is gone.
    status.Clear();
    EXPECT_FALSE(status.has_datasettype());
    EXPECT_EQ(status.datasettype(), USER);
    EXPECT_FALSE(status.has_error());
    EXPECT_EQ(status.SerializePartialAsString(), "");
}

TEST(VsDirectoryStorageRequests, DescriptorPoolHoldsWholeFileInOrder)
{
    // The pool looks the file up by its proto name. The ASSERT stops the test if the file is not
    // registered, before any dereference.
    const auto* dir = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
        "vuvev_vs_directory_service_types.proto");
    ASSERT_NE(dir, nullptr);
    // The file holds 99 messages and 4 enums, and the enums are checked in declaration order.
    EXPECT_EQ(dir->message_type_count(), 99);
    ASSERT_EQ(dir->enum_type_count(), 4);
    const char* enums[] = {"DatasetType", "RouteType", "ProtocolType", "PortType"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dir->enum_type(i)->name(), enums[i]);

    // The indices are zero-based, so 53 is message 54 of the schema and 98 is the last of 99. Each
    // anchor is checked both by its own index and by lookup in the file.
    const std::pair<const google::protobuf::Descriptor*, int> anchors[] = {
        {CreatePersonalStorageNodeInput::descriptor(), 53},
        {UpdatePSNDatasetStatusOutput::descriptor(), 60},
        {AddUserStorageInput::descriptor(), 61},
        {UserStorageAddress::descriptor(), 70},
        {GetUserStorageAddressOutput::descriptor(), 71},
        {GetStorageUnitForDatasetInput::descriptor(), 72},
        {UpdateDatasetStatusOutput::descriptor(), 85},
        {StoreDeviceEventOutput::descriptor(), 89},
        {EventInfo::descriptor(), 90},
        {GetUpdatedDatasetsInput::descriptor(), 93},
        {RemoveDatasetArchiveStorageDeviceOutput::descriptor(), 98},
    };
    for (const auto& [d, index] : anchors) {
        EXPECT_EQ(d->index(), index) << d->name();
        EXPECT_EQ(d, dir->message_type(index));
    }
    // Field 11 of the node request is declared among the flags, not last.
    const auto* node = CreatePersonalStorageNodeInput::descriptor();
    // field(10) is the eleventh declared field. Its number 11 sits below the flags at 12 and 13,
    // matching 5a ahead of 60 and 68 in the round-trip bytes.
    EXPECT_EQ(node->field(10)->name(), "version");
    EXPECT_EQ(node->field(10)->number(), 11);
    const auto* archive = AddDatasetArchiveStorageDeviceInput::descriptor();
    // The session is field 3, the 1a block that follows the device list in kArchiveRequest.
    EXPECT_EQ(archive->FindFieldByName("session")->number(), 3);
    // The list is not packed, which is why the writer emits one 11 tag per id, even after reading
    // a packed block.
    EXPECT_FALSE(archive->FindFieldByName("archiveStorageDeviceId")->is_packed());
}

}  // namespace
