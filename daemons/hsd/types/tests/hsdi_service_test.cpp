// The daemon's method list as the schema declares it: the names the client
// writes into each request header and the message types on either side.

#include <gtest/gtest.h>

#include <string>

#include <google/protobuf/descriptor.h>

#include "hsdi_rpc.pb.h"

namespace {

// One row of the expected method table. The test compares row i with the service method at index
// i, so the order of the rows is checked as well as their contents.
struct Method {
    // Bare method name as the schema spells it, with no service or package prefix. It is compared
    // with MethodDescriptor::name().
    const char* name;
    // Fully qualified request message name, package included, such as "hsd.LoginInput". It is
    // compared with the input type's full_name(), so a type with the right short name but in
    // another package would not match.
    const char* request;
    // Fully qualified response message name. Most are in the hsd package, but rows such as
    // MSAGetMetadataSyncState and MSAListCollections expect a type from the media_metadata
    // package, which comes from an imported file.
    const char* response;
};

// The daemon's 87 procedures in declaration order.
const Method kMethods[] = {
    {"EventsCreateQueue", "hsd.EventsCreateQueueInput", "hsd.EventsCreateQueueOutput"},
    {"EventsDestroyQueue", "hsd.EventsDestroyQueueInput", "hsd.NoParamResponse"},
    {"EventsDequeue", "hsd.EventsDequeueInput", "hsd.EventsDequeueOutput"},
    {"GetSystemState", "hsd.GetSystemStateInput", "hsd.GetSystemStateOutput"},
    {"Login", "hsd.LoginInput", "hsd.LoginOutput"},
    {"Logout", "hsd.LogoutInput", "hsd.NoParamResponse"},
    {"ExternalLogin", "hsd.ExternalLoginInput", "hsd.ExternalLoginOutput"},
    {"CreateAcceptedPairingToken", "hsd.CreateAcceptedPairingTokenInput",
     "hsd.CreateAcceptedPairingTokenOutput"},
    {"InfraHttpRequest", "hsd.InfraHttpRequestInput", "hsd.InfraHttpRequestOutput"},
    {"UpdateAppState", "hsd.UpdateAppStateInput", "hsd.UpdateAppStateOutput"},
    {"UpdateSystemState", "hsd.UpdateSystemStateInput", "hsd.UpdateSystemStateOutput"},
    {"RegisterStorageNode", "hsd.RegisterStorageNodeInput", "hsd.NoParamResponse"},
    {"UnregisterStorageNode", "hsd.UnregisterStorageNodeInput", "hsd.NoParamResponse"},
    {"UpdateStorageNode", "hsd.UpdateStorageNodeInput", "hsd.NoParamResponse"},
    {"ReportLanDevices", "hsd.ReportLanDevicesInput", "hsd.NoParamResponse"},
    {"ListLanDevices", "hsd.ListLanDevicesInput", "hsd.ListLanDevicesOutput"},
    {"ProbeLanDevices", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"ListStorageNodeDatasets", "hsd.NoParamRequest", "hsd.ListStorageNodeDatasetsOutput"},
    {"AddDataset", "hsd.AddDatasetInput", "hsd.AddDatasetOutput"},
    {"DeleteDataset", "hsd.DeleteDatasetInput", "hsd.NoParamResponse"},
    {"GetDatasetDirectoryEntries", "hsd.GetDatasetDirectoryEntriesInput",
     "hsd.GetDatasetDirectoryEntriesOutput"},
    {"GetInfraHttpInfo", "hsd.GetInfraHttpInfoInput", "hsd.GetInfraHttpInfoOutput"},
    {"GetLocalHttpInfo", "hsd.GetLocalHttpInfoInput", "hsd.GetLocalHttpInfoOutput"},
    {"GetPersonalCloudState", "hsd.GetPersonalCloudStateInput", "hsd.GetPersonalCloudStateOutput"},
    {"GetSyncState", "hsd.GetSyncStateInput", "hsd.GetSyncStateOutput"},
    {"GetSyncStateNotifications", "hsd.GetSyncStateNotificationsInput",
     "hsd.GetSyncStateNotificationsOutput"},
    {"LinkDevice", "hsd.LinkDeviceInput", "hsd.NoParamResponse"},
    {"ListLinkedDevices", "hsd.ListLinkedDevicesInput", "hsd.ListLinkedDevicesOutput"},
    {"ListOwnedDatasets", "hsd.ListOwnedDatasetsInput", "hsd.ListOwnedDatasetsOutput"},
    {"ListSyncSubscriptions", "hsd.ListSyncSubscriptionsInput", "hsd.ListSyncSubscriptionsOutput"},
    {"GetApplicationUpgradeStatus", "hsd.GetApplicationUpgradeStatusInput",
     "hsd.GetApplicationUpgradeStatusOutput"},
    {"OwnershipSync", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"PrivateMsaDataCommit", "hsd.PrivateMsaDataCommitInput", "hsd.NoParamResponse"},
    {"RemoteWakeup", "hsd.RemoteWakeupInput", "hsd.NoParamResponse"},
    {"RenameDataset", "hsd.RenameDatasetInput", "hsd.NoParamResponse"},
    {"SyncOnce", "hsd.SyncOnceInput", "hsd.SyncOnceOutput"},
    {"UnlinkDevice", "hsd.UnlinkDeviceInput", "hsd.NoParamResponse"},
    {"UpdateSyncSettings", "hsd.UpdateSyncSettingsInput", "hsd.UpdateSyncSettingsOutput"},
    {"ListUserStorage", "hsd.ListUserStorageInput", "hsd.ListUserStorageOutput"},
    {"RemoteSwUpdateMessage", "hsd.RemoteSwUpdateMessageInput", "hsd.NoParamResponse"},
    {"SWUpdateCheck", "hsd.SWUpdateCheckInput", "hsd.SWUpdateCheckOutput"},
    {"SWUpdateBeginDownload", "hsd.SWUpdateBeginDownloadInput", "hsd.SWUpdateBeginDownloadOutput"},
    {"SWUpdateGetDownloadProgress", "hsd.SWUpdateGetDownloadProgressInput",
     "hsd.SWUpdateGetDownloadProgressOutput"},
    {"SWUpdateEndDownload", "hsd.SWUpdateEndDownloadInput", "hsd.NoParamResponse"},
    {"SWUpdateCancelDownload", "hsd.SWUpdateCancelDownloadInput", "hsd.NoParamResponse"},
    {"SWUpdateSetHsdVersion", "hsd.SWUpdateSetHsdVersionInput", "hsd.NoParamResponse"},
    {"MSABeginCatalog", "hsd.BeginCatalogInput", "hsd.NoParamResponse"},
    {"MSACommitCatalog", "hsd.CommitCatalogInput", "hsd.NoParamResponse"},
    {"MSAEndCatalog", "hsd.EndCatalogInput", "hsd.NoParamResponse"},
    {"MSABeginMetadataTransaction", "hsd.BeginMetadataTransactionInput", "hsd.NoParamResponse"},
    {"MSAUpdateMetadata", "hsd.UpdateMetadataInput", "hsd.NoParamResponse"},
    {"MSADeleteMetadata", "hsd.DeleteMetadataInput", "hsd.NoParamResponse"},
    {"MSACommitMetadataTransaction", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"MSAGetMetadataSyncState", "hsd.NoParamRequest", "media_metadata.GetMetadataSyncStateOutput"},
    {"MSADeleteCollection", "hsd.DeleteCollectionInput", "hsd.NoParamResponse"},
    {"MSADeleteCatalog", "hsd.DeleteCatalogInput", "hsd.NoParamResponse"},
    {"MSAListCollections", "hsd.NoParamRequest", "media_metadata.ListCollectionsOutput"},
    {"MSAGetCollectionDetails", "hsd.GetCollectionDetailsInput", "hsd.GetCollectionDetailsOutput"},
    {"MSAGetContentURL", "hsd.MSAGetContentURLInput", "hsd.MSAGetContentURLOutput"},
    {"MCAQueryMetadataObjects", "hsd.MCAQueryMetadataObjectsInput",
     "hsd.MCAQueryMetadataObjectsOutput"},
    {"EnableInMemoryLogging", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"DisableInMemoryLogging", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"FlushInMemoryLogs", "hsd.NoParamRequest", "hsd.NoParamResponse"},
    {"RespondToPairingRequest", "hsd.RespondToPairingRequestInput", "hsd.NoParamResponse"},
    {"RequestPairing", "hsd.RequestPairingInput", "hsd.RequestPairingOutput"},
    {"RequestPairingPin", "hsd.RequestPairingPinInput", "hsd.RequestPairingPinOutput"},
    {"GetPairingStatus", "hsd.GetPairingStatusInput", "hsd.GetPairingStatusOutput"},
    {"QuerySnapflowObjects", "hsd.HSDIQuerySnapflowObjectsInput",
     "hsd.HSDIQuerySnapflowObjectsOutput"},
    {"SharedFilesStoreFile", "hsd.SharedFilesStoreFileInput", "hsd.SharedFilesStoreFileOutput"},
    {"SharedFilesShareFile", "hsd.SharedFilesShareFileInput", "hsd.NoParamResponse"},
    {"SharedFilesUnshareFile", "hsd.SharedFilesUnshareFileInput", "hsd.NoParamResponse"},
    {"SharedFilesDeleteSharedFile", "hsd.SharedFilesDeleteSharedFileInput", "hsd.NoParamResponse"},
    {"SharedFilesQuery", "hsd.SharedFilesQueryInput", "hsd.SharedFilesQueryOutput"},
    {"RegisterRemoteExecutable", "hsd.RegisterRemoteExecutableInput", "hsd.NoParamResponse"},
    {"UnregisterRemoteExecutable", "hsd.UnregisterRemoteExecutableInput", "hsd.NoParamResponse"},
    {"ListRegisteredRemoteExecutables", "hsd.ListRegisteredRemoteExecutablesInput",
     "hsd.ListRegisteredRemoteExecutablesOutput"},
    {"HttpServiceCreate", "hsd.NoParamRequest", "hsd.HttpServiceCreateOutput"},
    {"HttpServiceDestroy", "hsd.HttpServiceDestroyInput", "hsd.NoParamResponse"},
    {"HttpServiceCancel", "hsd.HttpServiceCancelInput", "hsd.NoParamResponse"},
    {"HttpServiceGetStream", "hsd.HttpServiceGetStreamInput", "hsd.NoParamResponse"},
    {"HttpServiceGet", "hsd.HttpServiceGetInput", "hsd.HttpServiceGetOutput"},
    {"HttpServicePutStream", "hsd.HttpServicePutStreamInput", "hsd.NoParamResponse"},
    {"HttpServicePut", "hsd.HttpServicePutInput", "hsd.HttpServicePutOutput"},
    {"HttpServicePostStream", "hsd.HttpServicePostStreamInput", "hsd.NoParamResponse"},
    {"HttpServicePost", "hsd.HttpServicePostInput", "hsd.HttpServicePostOutput"},
    {"HttpServiceDelete", "hsd.HttpServiceDeleteInput", "hsd.HttpServiceDeleteOutput"},
    {"HttpServiceRetrieveStreamResponse", "hsd.HttpServiceRetrieveStreamResponseInput",
     "hsd.HttpServiceRetrieveStreamResponseOutput"},
};

// Finds the service through the file descriptor of a generated message class, so the lookup sees
// the schema compiled into this test binary.
const google::protobuf::ServiceDescriptor* Service()
{
    // FindServiceByName takes the service name without the package and returns null when the file
    // declares no such service. Both tests assert on that before using the result.
    return hsd::NoParamRequest::descriptor()->file()->FindServiceByName("HSDIService");
}

// Checks the service's full name and that the file holds no other service. Then, row by row
// against kMethods, it checks every method's name, request type, response type and non-streaming
// shape.
TEST(HsdiService, DeclaresEveryMethodInOrderWithItsTypes)
{
    const auto* service = Service();
    // Fatal rather than EXPECT, because every later line dereferences the pointer.
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->full_name(), "hsd.HSDIService");
    // The schema file must declare this service and no other.
    EXPECT_EQ(service->file()->service_count(), 1);
    // The row count is derived at compile time from the array size, so adding a row to kMethods
    // raises the expected count without a second edit.
    constexpr int kCount = sizeof kMethods / sizeof kMethods[0];
    // Fatal on mismatch, because the loop below calls service->method(i) for every row and would
    // index past the service's methods if the counts differed.
    ASSERT_EQ(service->method_count(), kCount);
    for (int i = 0; i < kCount; ++i) {
        // Tags every failure in this iteration with the expected method name, so a mismatch deep
        // in the table identifies its row.
        SCOPED_TRACE(kMethods[i].name);
        // method(i) follows declaration order in the schema. Swapping two methods there, or two
        // rows here, makes both rows fail even though each name and type still exists.
        const auto* m = service->method(i);
        EXPECT_EQ(m->name(), kMethods[i].name);
        EXPECT_EQ(m->input_type()->full_name(), kMethods[i].request);
        EXPECT_EQ(m->output_type()->full_name(), kMethods[i].response);
        // Every method must be a plain single request and single response; marking either side as
        // streaming in the schema fails here.
        EXPECT_FALSE(m->client_streaming());
        EXPECT_FALSE(m->server_streaming());
    }
}

// Methods fall into four shapes by whether they carry the empty messages;
// the client library generates one call-function form per shape.
TEST(HsdiService, MethodShapes)
{
    // Same null guard as the first test, since the loop dereferences the service.
    const auto* service = Service();
    ASSERT_NE(service, nullptr);
    // Generated descriptors are single objects in the generated pool, so the comparisons below
    // recognise the two empty messages by pointer identity.
    const auto* none_in = hsd::NoParamRequest::descriptor();
    const auto* none_out = hsd::NoParamResponse::descriptor();
    int both = 0, request_only = 0, response_only = 0, neither = 0;
    for (int i = 0; i < service->method_count(); ++i) {
        const auto* m = service->method(i);
        // in is true when the method takes a real request, meaning its input is anything but
        // NoParamRequest; out likewise means a real response.
        const bool in = m->input_type() != none_in;
        const bool out = m->output_type() != none_out;
        // Neither empty message may appear on the wrong side. Otherwise such a method would count
        // as carrying a real request or response and land in the wrong shape.
        EXPECT_NE(m->input_type(), none_out) << m->name();
        EXPECT_NE(m->output_type(), none_in) << m->name();
        (in ? (out ? both : request_only) : (out ? response_only : neither))++;
    }
    // Each method raises exactly one counter. Logout (LogoutInput to NoParamResponse) is
    // request_only, HttpServiceCreate (NoParamRequest to HttpServiceCreateOutput) is
    // response_only, and ProbeLanDevices is neither. The four expected totals add up to 87, so
    // they can only all pass when the service has exactly that many methods.
    EXPECT_EQ(both, 42);
    EXPECT_EQ(request_only, 35);
    EXPECT_EQ(response_only, 4);
    EXPECT_EQ(neither, 6);
    // Pins one response_only method by name, so that moving it to another shape fails on a named
    // method and not only on a count.
    EXPECT_EQ(service->FindMethodByName("HttpServiceCreate")->input_type(), none_in);
}

}  // namespace
