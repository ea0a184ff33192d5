// Wire form, required fields, unknown data and registration of the common
// types and the directory-service records (messages 1 to 53 of the
// directory-service schema).
#include "testsupport/wire_table.h"
#include "vs_directory_fixtures.h"
#include "vuvev_common_types.pb.h"
#include "vuvev_vs_directory_service_types.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/logging.h>

#include <climits>
#include <vector>

namespace {

using namespace vuvev::vsDirectory;
using vuvev::common::ContentRating;
using namespace vs_fixtures;
// Wire helpers and the table runners for schema tests.
using namespace testsupport;

// Sets exactly the four fields that the missing-field rows name for DatasetDetail (datasetId,
// datasetName, contentType, lastUpdated), so the result is complete; kDatasetDetail below is its
// encoding.
void FillDatasetDetail(DatasetDetail* d)
{
    d->set_datasetid(1);
    d->set_datasetname("");
    d->set_contenttype("");
    d->set_lastupdated(2);
}
// Key 09 is field 1 with wire type 1 (1<<3|1), followed by eight little-endian bytes; 12 00 and 1a
// 00 are the empty strings of fields 2 and 3; 31 is field 6 as fixed64 holding 2.
const std::string kDatasetDetail =
    "09 01 00 00 00 00 00 00 00 12 00 1a 00 31 02 00 00 00 00 00 00 00";

// Each row builds a message, expects its serialization as hex and, judging by the row names,
// whether it is complete. Fields go out in field-number order whatever order they were set in, and
// every set field is written even when it holds its default.
TEST(VsDirectoryRecords, EncodingsMatchGoldenBytes)
{
    // errorCode is zigzag-encoded: n becomes 2n and a negative n becomes -2n-1, so -1 gives 01 and
    // 1 gives 02; INT_MIN becomes 4294967295, which needs five varint bytes (ff ff ff ff 0f).
    const std::vector<testsupport::RoundTripRow> rows = {
        {"Error -1 is zigzag 1", New<Error>([](auto& m) { m.set_errorcode(-1); }), "08 01", true},
        {"Error 1", New<Error>([](auto& m) { m.set_errorcode(1); }), "08 02", true},
        {"Error 0 set is written", New<Error>([](auto& m) { m.set_errorcode(0); }), "08 00", true},
        {"Error INT_MIN", New<Error>([](auto& m) { m.set_errorcode(INT_MIN); }),
         "08 ff ff ff ff 0f", true},
        {"Error code and detail", New<Error>([](auto& m) {
             // 5 zigzags to 10 (0a); the detail "x" is key 12, length 01 and the byte 78.
             m.set_errorcode(5);
             m.set_errordetail("x");
         }),
         "08 0a 12 01 78", true},
        {"Error detail alone is written but incomplete",
         New<Error>([](auto& m) { m.set_errordetail("x"); }), "12 01 78", false},
        {"SessionInfo with empty ticket", New<SessionInfo>([](auto& m) { FillSession(&m); }),
         "09 01 00 00 00 00 00 00 00 12 00", true},
        {"Localization with empty region", New<Localization>([](auto& m) {
             m.set_language("en");
             m.set_country("US");
             m.set_region("");
         }),
         "0a 02 65 6e 12 02 55 53 1a 00", true},
        {"APIVersion set to its default is written",
         New<APIVersion>([](auto& m) { m.set_version("1.0"); }), "0a 03 31 2e 30", true},
        {"ContentRating descriptors in order", New<ContentRating>([](auto& m) {
             m.add_content_descriptors("a");
             m.add_content_descriptors("b");
         }),
         "1a 01 61 1a 01 62", true},
        {"ContentDetail", New<ContentDetail>([](auto& m) {
             m.set_contentid("a");
             m.set_contentlocation("b");
         }),
         "0a 01 61 12 01 62", true},
        {"TitleData negative int32 takes ten bytes", New<TitleData>([](auto& m) {
             // An int32 of -1 is sign-extended to 64 bits before varint encoding, so it takes ten
             // bytes (nine ff and 01); the false offline flag is still written as 28 00 because it
             // was set.
             m.set_titleid("t");
             m.set_detailhash(-1);
             m.set_ticketversion(1);
             m.set_useonlineeticket(true);
             m.set_useofflineeticket(false);
         }),
         "0a 01 74 10 ff ff ff ff ff ff ff ff ff 01 18 01 20 01 28 00", true},
        {"TitleDetail: contents between fields 3 and 5, empty rating written",
         New<TitleDetail>([](auto& m) {
             // Set out of order but written as fields 1, 2, 3, then contents at 4 (22 06 wraps the
             // six-byte entry), name at 5 and contentRating at 10 (52 00), present though empty
             // because mutable_contentrating creates it.
             m.mutable_contentrating();
             m.set_name("n");
             auto* c = m.add_contents();
             c->set_contentid("a");
             c->set_contentlocation("b");
             m.set_tmdurl("u");
             m.set_titleversion("1");
             m.set_titleid("t");
         }),
         "0a 01 74 12 01 31 1a 01 75 22 06 0a 01 61 12 01 62 2a 01 6e 52 00", true},
        {"GetTitleDetailsInput title ids after the sub-messages",
         WithSession<GetTitleDetailsInput>([](auto& m) {
             // After the 13-byte kSession, l10n is field 2 of length 10 and the title ids follow
             // as field 3, one key each, in the order added.
             m.add_titleids("x");
             m.add_titleids("y");
             auto* l = m.mutable_l10n();
             l->set_language("en");
             l->set_country("US");
             l->set_region("");
         }),
         kSession + " 12 0a 0a 02 65 6e 12 02 55 53 1a 00 1a 01 78 1a 01 79", true},
        {"Subscription with only datasetId", New<Subscription>([](auto& m) { m.set_datasetid(1); }),
         "09 01 00 00 00 00 00 00 00", true},
        {"DatasetDetail two-byte keys and unpacked archive ids", New<DatasetDetail>([](auto& m) {
             // Field numbers from 16 up need two-byte keys: 16<<3 is 128, encoded 80 01. Here 48
             // is field 9 with -1 in ten bytes, 89 01 is field 17 as fixed64, each archive id
             // repeats its own key 99 01 (field 19) and a2 01 is the string field 20.
             FillDatasetDetail(&m);
             m.set_displayname("n");
             m.add_archivestoragedeviceid(1);
             m.add_archivestoragedeviceid(2);
             m.set_primarystorageid(1);
             m.set_suspendedflag(true);
             m.set_storageclusterport(-1);
         }),
         kDatasetDetail +
             " 48 ff ff ff ff ff ff ff ff ff 01 80 01 01 89 01 01 00 00 00 00 00 00 00"
             " 99 01 01 00 00 00 00 00 00 00 99 01 02 00 00 00 00 00 00 00 a2 01 01 6e",
         true},
        {"DatasetDetail port 80", New<DatasetDetail>([](auto& m) {
             // 80 fits in one varint byte (0x50), so the whole row is two bytes beyond
             // kDatasetDetail.
             FillDatasetDetail(&m);
             m.set_storageclusterport(80);
         }),
         kDatasetDetail + " 48 50", true},
        {"UpdatedDataset with its six required fields", New<UpdatedDataset>([](auto& m) {
             // The enum USER is written as 20 01, field 4 with value 1.
             m.set_datasetid(1);
             m.set_clusterid(2);
             m.set_userid(3);
             m.set_datasettype(USER);
             m.set_datasetname("");
             m.set_lastupdated(4);
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 19 03 00 00 00 00 00 00 00"
         " 20 01 2a 00 31 04 00 00 00 00 00 00 00",
         true},
        {"DatasetFilter", New<DatasetFilter>([](auto& m) {
             m.set_name("k");
             m.set_value("v");
         }),
         "0a 01 6b 12 01 76", true},
        {"ListOwnedDataSetsInput userId is nine bytes",
         WithSession<ListOwnedDataSetsInput>([](auto& m) { m.set_userid(1); }),
         kSession + " 11 01 00 00 00 00 00 00 00", true},
        {"DeviceInfo flag with a two-byte key", New<DeviceInfo>([](auto& m) {
             // The flag sits at field 16, so its key takes two bytes: 80 01, then 01 for true.
             m.set_deviceid(1);
             m.set_deviceclass("");
             m.set_featurevirtsynccapable(true);
         }),
         "09 01 00 00 00 00 00 00 00 12 00 80 01 01", true},
        {"ApplicationUpgradeStatus fixed32 zero", New<ApplicationUpgradeStatus>([](auto& m) {
             // 1d is field 3 with wire type 5, so the zero takes four fixed bytes instead of one
             // varint byte.
             m.set_titleid("");
             m.set_referenceid("");
             m.set_upgradestatus(0);
         }),
         "0a 00 12 00 1d 00 00 00 00", true},
        {"AuthenticateDeviceInput with empty byte fields",
         WithSession<AuthenticateDeviceInput>([](auto& m) {
             m.set_challengeresponse("");
             m.set_devicecertificate("");
         }),
         kSession + " 12 00 1a 00", true},
        {"GetDeviceLinkStateOutput linked false is written",
         OkResponse<GetDeviceLinkStateOutput>([](auto& m) { m.set_linked(false); }),
         "0a 02 08 00 10 00", true},
        {"SetDeviceNameInput zero ids and empty name are written",
         WithSession<SetDeviceNameInput>([](auto& m) {
             // Zero ids are still written because they are set; each fixed64 takes its key plus
             // eight bytes.
             m.set_userid(0);
             m.set_deviceid(0);
             m.set_devicename("");
         }),
         kSession + " 11 " + kZero8 + " 19 " + kZero8 + " 22 00", true},
        {"UpdateDeviceInfoInput in number order", WithSession<UpdateDeviceInfoInput>([](auto& m) {
             // Set roughly in reverse, written in number order: fields 2 and 3 as fixed64 ids,
             // then the strings from 22 (field 4) up to 5a (field 11).
             m.set_applicationid("g");
             m.set_appversion("f");
             m.set_buildinfo("e");
             m.set_modelnumber("d");
             m.set_version("v");
             m.set_protocolversion("c");
             m.set_osversion("b");
             m.set_devicename("a");
             m.set_deviceid(3);
             m.set_userid(2);
         }),
         kSession + " 11 02 00 00 00 00 00 00 00 19 03 00 00 00 00 00 00 00"
                    " 22 01 61 2a 01 62 32 01 63 3a 01 76 42 01 64 4a 01 65 52 01 66 5a 01 67",
         true},
        {"UserStorage with only its required fields", New<UserStorage>([](auto& m) {
             m.set_storageclusterid(7);
             m.set_usagelimit(8);
         }),
         "09 07 00 00 00 00 00 00 00 21 08 00 00 00 00 00 00 00", true},
        {"UserStorage routes between accessTicket and the feature flags",
         New<UserStorage>([](auto& m) {
             // 42 01 ff is accessTicket (field 8); 4a 0e wraps the 14-byte route: route type 2,
             // protocol 1, server "s" and a five-byte port entry whose 443 (0x1bb) encodes as bb
             // 03; the flags follow as fields 10, 16 and 17.
             m.set_featuremystorageserverenabled(false);
             m.set_featurevirtsyncenabled(true);
             m.set_featuremediaserverenabled(false);
             auto* a = m.add_storageaccess();
             a->set_routetype(DIRECT_EXTERNAL);
             a->set_protocol(VS);
             a->set_server("s");
             auto* p = a->add_ports();
             p->set_porttype(PORT_HTTP);
             p->set_port(443);
             m.set_accessticket("\xff");
             m.set_usagelimit(2);
             m.set_storageclusterid(1);
         }),
         "09 01 00 00 00 00 00 00 00 21 02 00 00 00 00 00 00 00 42 01 ff"
         " 4a 0e 08 02 10 01 1a 01 73 22 05 08 02 10 bb 03 50 00 80 01 01 88 01 00",
         true},
        {"StorageAccessPort", New<StorageAccessPort>([](auto& m) {
             m.set_porttype(PORT_HTTP);
             m.set_port(443);
         }),
         "08 02 10 bb 03", true},
        {"StorageAccessPort negative port", New<StorageAccessPort>([](auto& m) {
             // The negative port is sign-extended like every negative int32, giving ten bytes.
             m.set_porttype(PORT_HTTP);
             m.set_port(-1);
         }),
         "08 02 10 ff ff ff ff ff ff ff ff ff 01", true},
        {"StorageUnitDetail ids each with own key", New<StorageUnitDetail>([](auto& m) {
             // Each repeated fixed64 id carries its own key 11 (field 2), which shows the field is
             // written unpacked.
             m.set_storageid(1);
             m.add_mssids(2);
             m.add_mssids(3);
             m.add_mssids(4);
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00"
         " 11 04 00 00 00 00 00 00 00",
         true},
        {"BackupStatus all six fields", New<BackupStatus>([](auto& m) {
             m.set_userid(1);
             m.set_datasetid(2);
             m.set_lastbackuptime(3);
             m.set_lastbackupversion(4);
             m.set_lastarchivetime(5);
             m.set_lastarchiveversion(6);
         }),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 19 03 00 00 00 00 00 00 00"
         " 21 04 00 00 00 00 00 00 00 29 05 00 00 00 00 00 00 00 31 06 00 00 00 00 00 00 00",
         true},
        {"GetCloudInfoOutput error only", OkResponse<GetCloudInfoOutput>(), "0a 02 08 00", true},
        {"GetCloudInfoOutput with an empty subscription",
         OkResponse<GetCloudInfoOutput>([](auto& m) { m.add_subscriptions(); }),
         "0a 02 08 00 22 00", true},
        {"GetCloudInfoInput is 31 bytes", WithSession<GetCloudInfoInput>([](auto& m) {
             // 13 bytes of kSession plus two nine-byte fixed64 fields make 31.
             m.set_userid(2);
             m.set_deviceid(3);
         }),
         kSession + " 11 02 00 00 00 00 00 00 00 19 03 00 00 00 00 00 00 00", true},
    };
    testsupport::expectRoundTrips(rows);
}

// Each row gives the expected report of missing required fields: names joined by ", ", nested ones
// as parent.child and list entries as list[index].child; an empty string means the message is
// complete.
TEST(VsDirectoryRecords, RequiredFieldsAndMissingPaths)
{
    const std::vector<testsupport::MissingRow> rows = {
        {"Error without code", New<Error>([](auto& m) { m.set_errordetail("x"); }), "errorCode"},
        {"SessionInfo without ticket", New<SessionInfo>([](auto& m) { m.set_sessionhandle(1); }),
         "serviceTicket"},
        {"Localization without region", New<Localization>([](auto& m) {
             m.set_language("en");
             m.set_country("US");
         }),
         "region"},
        {"TitleData: a false flag must still be set", New<TitleData>([](auto& m) {
             // Presence, not value, satisfies a required field: the offline flag is missing here,
             // while a flag set to false (as in the encoding rows) counts.
             m.set_titleid("t");
             m.set_detailhash(1);
             m.set_ticketversion(1);
             m.set_useonlineeticket(true);
         }),
         "useOfflineETicket"},
        {"GetTitleDetailsInput without l10n", WithSession<GetTitleDetailsInput>(), "l10n"},
        {"GetTitleDetailsInput with incomplete l10n",
         WithSession<GetTitleDetailsInput>([](auto& m) {
             m.mutable_l10n()->set_language("en");
             m.mutable_l10n()->set_country("US");
         }),
         "l10n.region"},
        {"GetTitleDetailsOutput with a title lacking its tmd URL",
         OkResponse<GetTitleDetailsOutput>([](auto& m) {
             // The path of a required field inside a list element carries the element's index.
             auto* t = m.add_titledetails();
             t->set_titleid("t");
             t->set_titleversion("1");
         }),
         "titleDetails[0].tmdUrl"},
        {"TitleDetail with a content lacking its location", New<TitleDetail>([](auto& m) {
             m.set_titleid("t");
             m.set_titleversion("1");
             m.set_tmdurl("u");
             m.add_contents()->set_contentid("a");
             m.mutable_contentrating();  // no required field, never reported
         }),
         "contents[0].contentLocation"},
        {"SyncDirectory without its flag", New<SyncDirectory>([](auto& m) {
             m.set_localpath("a");
             m.set_serverpath("b");
         }),
         "privateFlag"},
        {"DatasetDetail without lastUpdated", New<DatasetDetail>([](auto& m) {
             // The optional fields set here do not make up for lastUpdated, the one required field
             // left out.
             m.set_datasetid(1);
             m.set_datasetname("");
             m.set_contenttype("");
             m.set_sizeondisk(1);
             m.set_displayname("d");
             m.set_suspendedflag(true);
         }),
         "lastUpdated"},
        {"StoredDataset without its type", New<StoredDataset>([](auto& m) {
             m.set_userid(1);
             m.set_datasetid(2);
             m.set_dataretentiontime(3);
         }),
         "datasetType"},
        {"GetDatasetDetailsOutput with an empty detail",
         OkResponse<GetDatasetDetailsOutput>([](auto& m) { m.mutable_datasetdetail(); }),
         "datasetDetail.datasetId, datasetDetail.datasetName, datasetDetail.contentType, datasetDetail.lastUpdated"},
        {"ListOwnedDataSetsOutput with one incomplete element among three",
         OkResponse<ListOwnedDataSetsOutput>([](auto& m) {
             // Only the middle element loses contentType, so the report names index 1 alone.
             FillDatasetDetail(m.add_datasets());
             FillDatasetDetail(m.add_datasets());
             m.mutable_datasets(1)->clear_contenttype();
             FillDatasetDetail(m.add_datasets());
         }),
         "datasets[1].contentType"},
        {"DeleteDataSetInput needs neither id nor name",
         WithSession<DeleteDataSetInput>([](auto& m) { m.set_userid(1); }), ""},
        {"GetDatasetDetailsInput without datasetId",
         WithSession<GetDatasetDetailsInput>([](auto& m) { m.set_userid(1); }), "datasetId"},
        {"AddDataSetInput without name and type",
         WithSession<AddDataSetInput>([](auto& m) { m.set_userid(1); }),
         "datasetName, datasetTypeId"},
        {"UnlinkDeviceInput whose session lacks its ticket",
         WithTicketlessSession<UnlinkDeviceInput>([](auto& m) {
             // The session itself is present, so only its inner ticket is reported, as
             // session.serviceTicket.
             m.set_userid(1);
             m.set_deviceid(2);
         }),
         "session.serviceTicket"},
        {"GetDeviceLinkStateOutput without linked", OkResponse<GetDeviceLinkStateOutput>(),
         "linked"},
        {"GetLinkedDevicesOutput with a device lacking its class",
         OkResponse<GetLinkedDevicesOutput>([](auto& m) { m.add_devices()->set_deviceid(1); }),
         "devices[0].deviceClass"},
        {"ApplicationUpgradeStatus without status", New<ApplicationUpgradeStatus>([](auto& m) {
             m.set_titleid("t");
             m.set_referenceid("r");
         }),
         "upgradeStatus"},
        {"AuthenticateDeviceInput without its byte fields", WithSession<AuthenticateDeviceInput>(),
         "challengeResponse, deviceCertificate"},
        {"UserStorage with an incomplete route and port", New<UserStorage>([](auto& m) {
             // Both the route's server and its port entry's port are missing; they are reported in
             // nesting order under their list indices.
             m.set_storageclusterid(1);
             m.set_usagelimit(2);
             auto* a = m.add_storageaccess();
             a->set_routetype(PROXY);
             a->set_protocol(VS);
             a->add_ports()->set_porttype(PORT_VSSI);
         }),
         "storageAccess[0].server, storageAccess[0].ports[0].port"},
        {"GetCloudInfoOutput: own field first, then lists in field order",
         New<GetCloudInfoOutput>([](auto& m) {
             // The message's own missing error comes first, then the nested entries by field order
             // of their lists: devices before storageAssignments; the empty subscription adds
             // nothing.
             m.add_storageassignments()->set_storageclusterid(1);
             auto* d = m.add_devices();
             d->set_deviceid(1);
             d->set_deviceclass("");
             d->add_apps()->set_appversion("1");
             m.add_subscriptions();
         }),
         "error, devices[0].apps[0].applicationId, storageAssignments[0].usageLimit"},
        {"BackupStatus without the archive fields", New<BackupStatus>([](auto& m) {
             // The archive fields are optional, so leaving them out leaves the message complete.
             m.set_userid(1);
             m.set_datasetid(2);
             m.set_lastbackuptime(3);
             m.set_lastbackupversion(4);
         }),
         ""},
        {"ContentRating and Subscription have no required field", New<ContentRating>(), ""},
        {"Subscription", New<Subscription>(), ""},
    };
    testsupport::expectMissingFields(rows);
}

TEST(VsDirectoryRecords, ParsingKeepsUnknownDataAndLastValues)
{
    // Each row parses the input hex, expects a reserialization, a completeness flag and an
    // optional check. Unknown data is kept and written after the known fields: a0 06 is the key of
    // field 100 (100<<3 is 800), and in the two-error row the second error (code 4) merges into
    // the first, keeping its detail "a".
    const std::vector<testsupport::ParseRow> rows = {
        {"later singular value wins", New<ContentRating>(), "0a 01 41 0a 01 42", "0a 01 42", true,
         [](const auto& m) {
             // A singular field read twice keeps the later value, "B".
             EXPECT_EQ(static_cast<const ContentRating&>(m).rating_system(), "B");
         }},
        {"unknown field number written after the known fields", New<ContentRating>(),
         "a0 06 05 1a 01 61", "1a 01 61 a0 06 05", true, nullptr},
        {"undefined DatasetType value kept as unknown", New<DatasetDetail>(),
         "60 17 " + kDatasetDetail, kDatasetDetail + " 60 17", true,
         [](const auto& m) {
             // 60 17 is field 12 with value 23, which is not a DatasetType, so the parser keeps it
             // as unknown data written after the known fields; presence stays false and the getter
             // returns the first value, USER.
             const auto& d = static_cast<const DatasetDetail&>(m);
             EXPECT_FALSE(d.has_datasettype());
             EXPECT_EQ(d.datasettype(), USER);
         }},
        {"packed fixed64 list read and written unpacked", New<DatasetDetail>(),
         "9a 01 10 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00",
         "99 01 01 00 00 00 00 00 00 00 99 01 02 00 00 00 00 00 00 00", false, nullptr},
        {"packed then unpacked appends in arrival order", New<DatasetDetail>(),
         "9a 01 10 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"
         " 99 01 03 00 00 00 00 00 00 00 99 01 04 00 00 00 00 00 00 00",
         "99 01 01 00 00 00 00 00 00 00 99 01 02 00 00 00 00 00 00 00"
         " 99 01 03 00 00 00 00 00 00 00 99 01 04 00 00 00 00 00 00 00",
         false,
         [](const auto& m) {
             // 9a 01 is field 19 as length-delimited, and 0x10 is 16 bytes, two packed fixed64
             // values; they are appended to the list and written back unpacked, each with key 99
             // 01, so 2 + 2 gives 4.
             EXPECT_EQ(static_cast<const DatasetDetail&>(m).archivestoragedeviceid_size(), 4);
         }},
        {"required enum with value 0 leaves StoredDataset incomplete", New<StoredDataset>(),
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 18 00 21 03 00 00 00 00 00 00 00",
         "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 21 03 00 00 00 00 00 00 00 18 00",
         false, nullptr},
        {"enum field twice: defined value kept, undefined one moved", New<AddDataSetInput>(),
         kSession + " 11 01 00 00 00 00 00 00 00 1a 00 20 02 20 63 32 01 76",
         kSession + " 11 01 00 00 00 00 00 00 00 1a 00 20 02 32 01 76 20 63", true,
         [](const auto& m) {
             // 20 02 is a defined value (CAMERA) and stays; 20 63 (99) is undefined and moves to
             // the unknown data, written after 32 01 76. A required enum given an undefined value,
             // as 18 00 in the row above, leaves its field missing the same way.
             EXPECT_EQ(static_cast<const AddDataSetInput&>(m).datasettypeid(), CAMERA);
         }},
        {"undefined PortType", New<StorageAccessPort>(), "08 09 10 50", "10 50 08 09", false,
         [](const auto& m) {
             // Port type 9 is undefined and becomes unknown data written after the port 10 50; the
             // required port type is then missing, hence the false flag.
             EXPECT_FALSE(static_cast<const StorageAccessPort&>(m).has_porttype());
         }},
        {"undefined ProtocolType", New<StorageAccess>(), "10 02", "10 02", false,
         [](const auto& m) { EXPECT_FALSE(static_cast<const StorageAccess&>(m).has_protocol()); }},
        {"ids appended to those already read", New<StorageUnitDetail>(),
         "11 02 00 00 00 00 00 00 00 12 18 03 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00"
         " 05 00 00 00 00 00 00 00",
         "11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00 11 04 00 00 00 00 00 00 00"
         " 11 05 00 00 00 00 00 00 00",
         false, nullptr},
        {"bool varint 2 reads true; fixed64 sent as varint stays unknown", New<LinkDeviceInput>(),
         "10 05 30 02", "30 01 10 05", false,
         [](const auto& m) {
             // 10 05 is field 2 sent with wire type 0, which the row name says does not match the
             // field's fixed64 type, so it stays unknown; 30 02 is a bool of value 2, read as true
             // and written back as 01.
             const auto& l = static_cast<const LinkDeviceInput&>(m);
             EXPECT_TRUE(l.istovin());
             EXPECT_FALSE(l.has_userid());
         }},
        {"two-byte-key bool", New<DeviceInfo>(), "80 01 02", "80 01 01", false, nullptr},
        {"repeated string field keeps the later value", New<GetDeviceNameOutput>(),
         "0a 02 08 00 12 01 61 12 01 62", "0a 02 08 00 12 01 62", true, nullptr},
        {"two error fields merge", New<GetCloudInfoOutput>(), "0a 05 08 02 12 01 61 0a 02 08 04",
         "0a 05 08 04 12 01 61", true, nullptr},
        {"repeated message field in arrival order", New<TitleDetail>(),
         "22 05 0a 01 61 12 00 0a 01 74 22 05 0a 01 62 12 00",
         "0a 01 74 22 05 0a 01 61 12 00 22 05 0a 01 62 12 00", false,
         [](const auto& m) {
             // List entries keep arrival order even with titleId between them; titleId is still
             // written first as field 1.
             const auto& t = static_cast<const TitleDetail&>(m);
             ASSERT_EQ(t.contents_size(), 2);
             EXPECT_EQ(t.contents(0).contentid(), "a");
             EXPECT_EQ(t.contents(1).contentid(), "b");
         }},
    };
    testsupport::expectParses(rows);
}

// APIVersion's version has the schema default "1.0": the getter returns it while unset, nothing is
// written until it is set (even to "1.0"), Clear returns to it, and an explicit empty string
// parses as present.
TEST(VsDirectoryRecords, ApiVersionDefault)
{
    APIVersion v;
    EXPECT_EQ(v.version(), "1.0");
    EXPECT_FALSE(v.has_version());
    EXPECT_EQ(v.ByteSizeLong(), 0u);
    EXPECT_TRUE(v.IsInitialized());
    EXPECT_EQ(APIVersion::default_instance().version(), "1.0");

    v.set_version("1.0");
    EXPECT_TRUE(v.has_version());
    EXPECT_EQ(toHex(v.SerializeAsString()), normHex("0a 03 31 2e 30"));

    v.set_version("2.0");
    v.Clear();
    EXPECT_EQ(v.version(), "1.0");
    EXPECT_FALSE(v.has_version());
    EXPECT_EQ(v.SerializeAsString(), "");

    APIVersion parsed;
    // 0a 00 is field 1 with length 0.
    ASSERT_TRUE(parsed.ParseFromString(hexBytes("0a 00")));
    EXPECT_TRUE(parsed.has_version());
    EXPECT_EQ(parsed.version(), "");
}

// An enum field without a set value reads as its type's first declared value, USER here, and Clear
// restores that and drops presence.
TEST(VsDirectoryRecords, EnumerationFieldsDefaultToFirstValue)
{
    DatasetDetail d;
    StoredDataset s;
    UpdatedDataset u;
    AddDataSetInput a;
    EXPECT_EQ(d.datasettype(), USER);
    EXPECT_EQ(a.datasettypeid(), USER);
    d.set_datasettype(CAMERA);
    s.set_datasettype(CAMERA);
    u.set_datasettype(CAMERA);
    a.set_datasettypeid(CAMERA);
    d.Clear();
    s.Clear();
    u.Clear();
    a.Clear();
    EXPECT_FALSE(d.has_datasettype());
    EXPECT_EQ(d.datasettype(), USER);
    EXPECT_FALSE(s.has_datasettype());
    EXPECT_EQ(s.datasettype(), USER);
    EXPECT_FALSE(u.has_datasettype());
    EXPECT_EQ(u.datasettype(), USER);
    EXPECT_FALSE(a.has_datasettypeid());
    EXPECT_EQ(a.datasettypeid(), USER);

    // For these three enums the first declared value is the INVALID_ one.
    StorageAccess sa;
    EXPECT_EQ(sa.routetype(), INVALID_ROUTE);
    EXPECT_EQ(sa.protocol(), INVALID_PROTOCOL);
    EXPECT_EQ(StorageAccessPort().porttype(), INVALID_PORT);
}

TEST(VsDirectoryRecords, EnumerationValidity)
{
    struct Row {
        bool (*valid)(int);
        int value;
        bool expected;
    };
    // The rows probe the edges of each enum's valid values: DatasetType accepts 1 and 22 but not
    // 0, 23 or -1; RouteType accepts 0 and 3 but not 4.
    const Row rows[] = {
        {DatasetType_IsValid, 0, false},  {DatasetType_IsValid, 1, true},
        {DatasetType_IsValid, 22, true},  {DatasetType_IsValid, 23, false},
        {DatasetType_IsValid, -1, false}, {RouteType_IsValid, 0, true},
        {RouteType_IsValid, 3, true},     {RouteType_IsValid, 4, false},
        {ProtocolType_IsValid, 1, true},  {ProtocolType_IsValid, 2, false},
        {PortType_IsValid, 4, true},      {PortType_IsValid, 5, false},
        {PortType_IsValid, -1, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.valid(r.value), r.expected) << "value " << r.value;
    }
    EXPECT_EQ(DatasetType_Name(IOT_FILES), "IOT_FILES");
    EXPECT_EQ(PortType_Name(PORT_BRIMLO_SECURE), "PORT_BRIMLO_SECURE");
}

TEST(VsDirectoryRecords, BytesKeepAnyOctetsStringsOnlyLogInvalidUtf8)
{
    // The counter is static so that the capture-free lambda can reach it and still convert to a
    // plain LogHandler pointer; it is reset for each run.
    static int errors;
    errors = 0;
    // SetLogHandler returns the previous handler, put back at the end of the test.
    google::protobuf::LogHandler* old = google::protobuf::SetLogHandler(
        [](google::protobuf::LogLevel level, const char*, int, const std::string&) {
            // Only reports at error level or above count.
            if (level >= google::protobuf::LOGLEVEL_ERROR) ++errors;
        });

    // bytes fields: kept as given, nothing logged.
    SessionInfo s;
    s.set_sessionhandle(1);
    // The length argument keeps the embedded zero byte, which a plain C string would cut off.
    s.set_serviceticket(std::string("\x00\xff", 2));
    DeviceAccessTicket t;
    // 12 03 is a three-byte bytes field holding ff fe 00, bytes that are not valid UTF-8 and
    // include a zero.
    ASSERT_TRUE(t.ParseFromString(hexBytes("09 01 00 00 00 00 00 00 00 12 03 ff fe 00")));
    UserStorage u;
    u.set_storageclusterid(1);
    u.set_usagelimit(2);
    // c3 is a lead byte and 28 is not a continuation byte, so this text is not valid UTF-8; as a
    // bytes field it is kept without a report.
    u.set_accessticket("\xc3\x28");
    u.set_devspecaccessticket(std::string("\x00\x80", 2));
    UserStorage u2;
    ASSERT_TRUE(u2.ParseFromString(u.SerializeAsString()));
    SessionInfo s2;
    ASSERT_TRUE(s2.ParseFromString(s.SerializeAsString()));
    EXPECT_EQ(s2.serviceticket(), std::string("\x00\xff", 2));
    EXPECT_EQ(t.accessticket(), std::string("\xff\xfe\x00", 3));
    EXPECT_EQ(toHex(t.SerializeAsString()), normHex("09 01 00 00 00 00 00 00 00 12 03 ff fe 00"));
    EXPECT_EQ(u2.accessticket(), "\xc3\x28");
    EXPECT_EQ(u2.devspecaccessticket(), std::string("\x00\x80", 2));
    EXPECT_EQ(errors, 0);

    // string field: still parsed and written back unchanged, with a log report.
    Error e;
    // The string field is still parsed and round-trips unchanged; only the log counter shows the
    // invalid UTF-8.
    ASSERT_TRUE(e.ParseFromString(hexBytes("08 01 12 01 ff")));
    EXPECT_EQ(e.errordetail(), "\xff");
    EXPECT_GT(errors, 0);
    EXPECT_EQ(toHex(e.SerializeAsString()), normHex("08 01 12 01 ff"));

    google::protobuf::SetLogHandler(old);
}

TEST(VsDirectoryRecords, MergeAppendsListsAndMergesSubMessages)
{
    // MergeFrom appends repeated entries after the existing ones and merges a singular sub-message
    // field by field.
    ContentRating a, x;
    a.add_content_descriptors("a");
    x.add_content_descriptors("x");
    a.MergeFrom(x);
    ASSERT_EQ(a.content_descriptors_size(), 2);
    EXPECT_EQ(a.content_descriptors(0), "a");
    EXPECT_EQ(a.content_descriptors(1), "x");

    GetLinkedDevicesOutput to, from;
    to.mutable_error()->set_errordetail("kept");
    to.add_devices()->set_deviceid(1);
    from.mutable_error()->set_errorcode(7);
    from.add_devices()->set_deviceid(2);
    from.add_devices()->set_deviceid(3);
    to.MergeFrom(from);
    // Code 7 is set in the source and replaces the target's value; the detail is unset in the
    // source, so "kept" survives.
    EXPECT_EQ(to.error().errorcode(), 7);
    EXPECT_EQ(to.error().errordetail(), "kept");
    ASSERT_EQ(to.devices_size(), 3);
    EXPECT_EQ(to.devices(0).deviceid(), 1u);
    EXPECT_EQ(to.devices(2).deviceid(), 3u);

    // A target without error gets one created.
    GetCloudInfoOutput empty, src;
    src.mutable_error()->set_errorcode(0);
    src.add_datasets()->set_datasetid(4);
    // A target with no error gets one created, and the source's list entries are appended.
    empty.MergeFrom(src);
    EXPECT_TRUE(empty.has_error());
    EXPECT_EQ(empty.datasets(0).datasetid(), 4u);
}

TEST(VsDirectoryRecords, DefaultSubMessagesAndSelfOperations)
{
    GetLinkedDevicesOutput out;
    EXPECT_EQ(out.error().errorcode(), 0);
    EXPECT_FALSE(out.error().has_errordetail());
    EXPECT_FALSE(out.has_error());
    // An unset sub-message getter returns the shared default instance without creating a field, so
    // has_error stays false.
    EXPECT_EQ(&out.error(), &Error::default_instance());

    ContentRating r;
    ASSERT_TRUE(r.ParseFromString(hexBytes("0a 01 41 1a 01 62 a0 06 05")));
    const std::string before = r.SerializeAsString();
    // Swapping or copying a message with itself changes nothing, unknown field 100 included.
    r.Swap(&r);
    r.CopyFrom(r);
    EXPECT_EQ(r.SerializeAsString(), before);

    r.Clear();
    EXPECT_EQ(r.SerializeAsString(), "");  // unknown fields go too
}

TEST(VsDirectoryRecords, DescriptorPoolHoldsBothFiles)
{
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* common = pool->FindFileByName("vuvev_common_types.proto");
    const auto* dir = pool->FindFileByName("vuvev_vs_directory_service_types.proto");
    ASSERT_NE(common, nullptr);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(common->package(), "vuvev.common");
    EXPECT_EQ(common->message_type_count(), 1);
    EXPECT_EQ(common->enum_type_count(), 0);
    EXPECT_EQ(dir->package(), "vuvev.vsDirectory");
    ASSERT_EQ(dir->dependency_count(), 1);
    EXPECT_EQ(dir->dependency(0), common);
    // The directory file declares 99 messages and four enums and depends only on the common file.
    EXPECT_EQ(dir->message_type_count(), 99);
    ASSERT_EQ(dir->enum_type_count(), 4);
    EXPECT_EQ(dir->enum_type(0), DatasetType_descriptor());
    EXPECT_EQ(dir->enum_type(3), PortType_descriptor());
    EXPECT_EQ(dir->options().java_outer_classname(), "VsDirectoryServiceTypes");
    EXPECT_EQ(common->options().java_outer_classname(), "CommonTypes");

    // The declaration order fixes each message's index in the file.
    const std::pair<const google::protobuf::Descriptor*, int> anchors[] = {
        {APIVersion::descriptor(), 0},
        {ContentDetail::descriptor(), 6},
        {DeviceInfo::descriptor(), 11},
        {StorageAccessPort::descriptor(), 13},
        {UpdatedDataset::descriptor(), 17},
        {BackupStatus::descriptor(), 24},
        {GetTitleDetailsInput::descriptor(), 25},
        {AuthenticateDeviceInput::descriptor(), 27},
        {GetCloudInfoOutput::descriptor(), 38},
        {SetDeviceNameInput::descriptor(), 43},
        {GetDeviceLinkStateInput::descriptor(), 47},
        {GetLinkedDevicesOutput::descriptor(), 52},
    };
    // Each anchor's index in its file must match its position, and message_type at that index must
    // return the same descriptor.
    for (const auto& [d, index] : anchors) {
        EXPECT_EQ(d->index(), index) << d->name();
        EXPECT_EQ(d, dir->message_type(index));
    }
    // FindFieldByName takes the field name as declared in the schema (contentRating), not the
    // lower-case accessor name.
    EXPECT_EQ(TitleDetail::descriptor()->FindFieldByName("contentRating")->message_type(),
              ContentRating::descriptor());
    EXPECT_EQ(APIVersion::descriptor(), APIVersion::descriptor());
}

}  // namespace
