// The daemon interface schema's file frame: package, imports, options and the
// order of its messages and enumerations. The generated code and every peer
// find a type by its position in the file, so the order must never move.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hsdi_rpc.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Every message of the file, in declaration order.
const char* const kMessages[] = {"NoParamRequest",
                                 "PlayerIndexRequest",
                                 "UserIdRequest",
                                 "NoParamResponse",
                                 "CurrentPlayer",
                                 "CurrentPlayers",
                                 "DiskInfo",
                                 "NetworkInfo",
                                 "UlvoAdapterWarnings",
                                 "UlvoAdapterStatus",
                                 "UlvoOverallStatus",
                                 "GetSystemStateInput",
                                 "PowerStatus",
                                 "CurrentUser",
                                 "LoggedOutUser",
                                 "GetSystemStateOutput",
                                 "LoginInput",
                                 "LoginOutput",
                                 "CreateAcceptedPairingTokenInput",
                                 "CreateAcceptedPairingTokenOutput",
                                 "ExternalLoginInput",
                                 "ExternalLoginOutput",
                                 "ExternalCredentialAttribute",
                                 "LogoutInput",
                                 "InfraHttpRequestInput",
                                 "InfraHttpRequestOutput",
                                 "RegisterStorageNodeInput",
                                 "UnregisterStorageNodeInput",
                                 "RemoteFileAccessControlDirSpec",
                                 "RemoteFileAccessControlDirs",
                                 "UpdateStorageNodeInput",
                                 "LanDeviceRouteInfo",
                                 "LanDeviceInfo",
                                 "ReportLanDevicesInput",
                                 "ListLanDevicesInput",
                                 "ListLanDevicesOutput",
                                 "DatasetItem",
                                 "ListStorageNodeDatasetsOutput",
                                 "TrusteeItem",
                                 "HSDWin32StartParams",
                                 "AddDatasetInput",
                                 "AddDatasetOutput",
                                 "DeleteDatasetInput",
                                 "EventsCreateQueueInput",
                                 "EventsCreateQueueOutput",
                                 "EventsDestroyQueueInput",
                                 "EventsDequeueInput",
                                 "EventSyncFeatureStatusChange",
                                 "EventDeviceInfoChange",
                                 "EventDeviceConnectionChange",
                                 "EventDatasetContentChange",
                                 "EventDatasetChange",
                                 "PairingRequestAttribute",
                                 "EventPairingRequest",
                                 "EventStorageNodeChange",
                                 "EventUserLogin",
                                 "EventUserLogout",
                                 "EventPaperDashCompletion",
                                 "EventPaperDashEngineStateChange",
                                 "EventSWUpdateProgress",
                                 "EventUlvoStatusChange",
                                 "EventLanDevicesChange",
                                 "EventLanDevicesProbeRequest",
                                 "EventPowerModeChange",
                                 "EventRemoteSwUpdateMessage",
                                 "EventAsyncUploadCompletion",
                                 "EventSyncBackCompletion",
                                 "EventSnapflowDBUpdateComplete",
                                 "EventSnapflowStorageConservation",
                                 "EventDeviceCredentialsChange",
                                 "EventUserCredentialsChange",
                                 "EventAppUpgradeStatusChange",
                                 "EventAppMessage",
                                 "HsdiEvent",
                                 "EventsDequeueOutput",
                                 "GetDatasetDirectoryEntriesInput",
                                 "DatasetDirectoryEntry",
                                 "GetDatasetDirectoryEntriesOutput",
                                 "GetInfraHttpInfoInput",
                                 "GetInfraHttpInfoOutput",
                                 "GetLocalHttpInfoInput",
                                 "GetLocalHttpInfoOutput",
                                 "GetPersonalCloudStateInput",
                                 "DeviceConnectionStatus",
                                 "StorageNodeInfo",
                                 "GetPersonalCloudStateOutput",
                                 "LookupAbsPathInput",
                                 "EventSyncHistory",
                                 "GetSyncStateInput",
                                 "ObjectSyncState",
                                 "DatasetSyncStateSummary",
                                 "FeatureSyncStateSummary",
                                 "MediaMetadataThumbMigrateStatus",
                                 "SyncFeatureSettings",
                                 "LookupAbsPathOutput",
                                 "GetSyncStateOutput",
                                 "GetSyncStateNotificationsInput",
                                 "SyncEventSyncComplete",
                                 "SyncEventFileAdded",
                                 "SyncEventFileRemoved",
                                 "SyncEventError",
                                 "SyncEventFileStatus",
                                 "SyncStateNotification",
                                 "GetSyncStateNotificationsOutput",
                                 "LinkDeviceInput",
                                 "ListLinkedDevicesInput",
                                 "LinkedDeviceInfo",
                                 "ListLinkedDevicesOutput",
                                 "ListOwnedDatasetsInput",
                                 "ListOwnedDatasetsOutput",
                                 "ListUserStorageInput",
                                 "ListUserStorageOutput",
                                 "ListSyncSubscriptionsInput",
                                 "SyncSubscriptionDetail",
                                 "ListSyncSubscriptionsOutput",
                                 "UpgradeStatusDetails",
                                 "GetApplicationUpgradeStatusInput",
                                 "GetApplicationUpgradeStatusOutput",
                                 "RemoteWakeupInput",
                                 "RemoteSwUpdateMessageInput",
                                 "RenameDatasetInput",
                                 "PrivateMsaDataCommitInput",
                                 "SyncOnceInput",
                                 "SyncOnceOutput",
                                 "UnlinkDeviceInput",
                                 "UpdateAppStateInput",
                                 "UpdateAppStateOutput",
                                 "CameraRollDownloadDirSpec",
                                 "MediaMetadataThumbMigrate",
                                 "SyncFeatureSettingsRequest",
                                 "UpdateSyncSettingsInput",
                                 "UpdateSyncSettingsOutput",
                                 "SWUpdateCheckInput",
                                 "SWUpdateCheckOutput",
                                 "SWUpdateBeginDownloadInput",
                                 "SWUpdateBeginDownloadOutput",
                                 "SWUpdateGetDownloadProgressInput",
                                 "SWUpdateGetDownloadProgressOutput",
                                 "SWUpdateEndDownloadInput",
                                 "SWUpdateCancelDownloadInput",
                                 "SWUpdateSetHsdVersionInput",
                                 "UpdateSystemStateInput",
                                 "UpdateSystemStateOutput",
                                 "BeginMetadataTransactionInput",
                                 "UpdateMetadataInput",
                                 "DeleteMetadataInput",
                                 "DeleteCollectionInput",
                                 "GetCollectionDetailsInput",
                                 "GetCollectionDetailsOutput",
                                 "BeginCatalogInput",
                                 "CommitCatalogInput",
                                 "EndCatalogInput",
                                 "DeleteCatalogInput",
                                 "MSAGetContentURLInput",
                                 "MSAGetContentURLOutput",
                                 "MCAQueryMetadataObjectsInput",
                                 "MCAQueryMetadataObjectsOutput",
                                 "RequestPairingInput",
                                 "RequestPairingOutput",
                                 "RespondToPairingRequestInput",
                                 "RequestPairingPinInput",
                                 "RequestPairingPinOutput",
                                 "GetPairingStatusInput",
                                 "GetPairingStatusOutput",
                                 "HSDIQuerySnapflowObjectsInput",
                                 "HSDIQuerySnapflowObjectsOutput",
                                 "SnapflowQueryObject",
                                 "SnapflowContentDirectoryObject",
                                 "SnapflowItemFields",
                                 "SnapflowAlbumFields",
                                 "SharedFilesStoreFileInput",
                                 "SharedFilesStoreFileOutput",
                                 "SharedFilesShareFileInput",
                                 "SharedFilesUnshareFileInput",
                                 "SharedFilesDeleteSharedFileInput",
                                 "SharedFilesQueryInput",
                                 "SharedFilesQueryObject",
                                 "SharedFilesQueryOutput",
                                 "RemoteExecutableInfo",
                                 "RegisterRemoteExecutableInput",
                                 "UnregisterRemoteExecutableInput",
                                 "ListRegisteredRemoteExecutablesInput",
                                 "ListRegisteredRemoteExecutablesOutput",
                                 "HttpServiceCreateOutput",
                                 "HttpServiceDestroyInput",
                                 "HttpServiceCancelInput",
                                 "HttpServiceGetStreamInput",
                                 "HttpServiceGetInput",
                                 "HttpServiceGetOutput",
                                 "HttpServicePostStreamInput",
                                 "HttpServicePostInput",
                                 "HttpServicePostOutput",
                                 "HttpServiceDeleteInput",
                                 "HttpServiceDeleteOutput",
                                 "HttpServicePutStreamInput",
                                 "HttpServicePutInput",
                                 "HttpServicePutOutput",
                                 "HttpServiceRetrieveStreamResponseInput",
                                 "HttpServiceRetrieveStreamResponseOutput"};

// Every enumeration of the file, in declaration order (after the messages).
const char* const kEnums[] = {"InfraHttpService_t",      "LocalHttpService_t",
                              "UlvoStatusSummary_t",     "InfraHttpRequestMethod_t",
                              "LanDeviceType_t",         "LanInterfaceType_t",
                              "NewDatasetType_t",        "SyncFeature_t",
                              "DatasetSyncStateType_t",  "HsdApp_t",
                              "DeviceInfoChangeType_t",  "StorageNodeChangeType_t",
                              "LogoutReason_t",          "PowerMode_t",
                              "AsyncUploadState_t",      "DeviceCredChangeType_t",
                              "DeviceConnectionState_t", "SyncEventType_t",
                              "SyncStateType_t",         "FeatureSyncStateType_t",
                              "SyncEventErrorType_t",    "SyncFileChangeType_t",
                              "SWUpdateMaskBits_t",      "SWUpdateDownloadState_t",
                              "PaperDashChangeType",     "Snapflow_DBFilterType_t"};

// Reaches the schema file through a generated message class. Every generated message of the file
// shares one FileDescriptor, so the choice of class does not change the result.
const FileDescriptor* File()
{
    // The file is the one linked into this binary; each test below starts from it.
    return hsd::NoParamRequest::descriptor()->file();
}

// Pins the file's identity and the options that steer the code generators. Identity here means its
// registered name, its package and its exact imports in order.
TEST(HsdiFileFrame, NamePackageImportsAndOptions)
{
    const FileDescriptor* f = File();
    // name() is the path the file was registered under, compared as a whole string.
    EXPECT_EQ("hsdi_rpc.proto", f->name());
    // The package is the prefix of every full type name checked in the next test; for example,
    // DiskInfo must be "hsd.DiskInfo".
    EXPECT_EQ("hsd", f->package());
    // Fatal, because the next two lines read dependency(0) and dependency(1). The order of the
    // imports is checked, not only the set.
    ASSERT_EQ(2, f->dependency_count());
    EXPECT_EQ("media_metadata_types.proto", f->dependency(0)->name());
    EXPECT_EQ("vuvev_vs_directory_service_types.proto", f->dependency(1)->name());
    // The generated pool keeps one descriptor per file, so looking the file up by name must return
    // the very object reached through the message class.
    EXPECT_EQ(f, DescriptorPool::generated_pool()->FindFileByName("hsdi_rpc.proto"));

    // The options are the parsed FileOptions message of the file.
    const auto& o = f->options();
    // Pins the Java outer class name the schema sets.
    EXPECT_EQ("HsdiRpc", o.java_outer_classname());
    // The has_ check and the value check are separate on purpose. has_ requires the option to be
    // written in the schema, and the value check requires it to be false. A schema that simply
    // leaves the option out reads false as well, yet it still fails here. The same pattern follows
    // for Java and Python.
    EXPECT_TRUE(o.has_cc_generic_services());
    EXPECT_FALSE(o.cc_generic_services());
    EXPECT_TRUE(o.has_java_generic_services());
    EXPECT_FALSE(o.java_generic_services());
    EXPECT_TRUE(o.has_py_generic_services());
    EXPECT_FALSE(o.py_generic_services());
    // The file declares no top-level extensions.
    EXPECT_EQ(0, f->extension_count());
}

// Compares the file's full lists of messages and enumerations with kMessages and kEnums, slot by
// slot.
TEST(HsdiFileFrame, MessagesAndEnumerationsInDeclarationOrder)
{
    const FileDescriptor* f = File();
    // The expected counts come from the array sizes, so a name added to either table raises its
    // count with no further edit.
    const int n_messages = sizeof kMessages / sizeof kMessages[0];
    const int n_enums = sizeof kEnums / sizeof kEnums[0];
    // Fatal, so the loops never call message_type(i) or enum_type(i) beyond the file's real
    // counts.
    ASSERT_EQ(n_messages, f->message_type_count());
    ASSERT_EQ(n_enums, f->enum_type_count());
    for (int i = 0; i < n_messages; ++i) {
        const Descriptor* d = f->message_type(i);
        // The failure message gives the 1-based position, the same numbering that Placed and the
        // position tables below use.
        EXPECT_EQ(kMessages[i], d->name()) << "message position " << i + 1;
        // Every message must sit directly in package hsd; for example, the row "DiskInfo" must
        // have the full name "hsd.DiskInfo".
        EXPECT_EQ(std::string("hsd.") + kMessages[i], d->full_name());
        // No message may nest a message or an enumeration. The two flat tables can only cover
        // every type in the file while all types are top level.
        EXPECT_EQ(0, d->nested_type_count()) << d->name();
        EXPECT_EQ(0, d->enum_type_count()) << d->name();
    }
    for (int i = 0; i < n_enums; ++i) {
        // Enumeration names are compared in order and reported 1-based, like the messages.
        EXPECT_EQ(kEnums[i], f->enum_type(i)->name()) << "enumeration " << i + 1;
    }
}

// Each generated class is bound to the descriptor at its own position.
struct Placed {
    // Taken from a generated class, so each entry ties a C++ class to one slot of the file.
    const Descriptor* descriptor;
    int position;  // 1-based, as counted in the file
};

// Checks two things for each entry. First, the class's descriptor index must equal position minus
// one. Second, the kMessages name at that slot must be the class's name. Example:
// {UpdateSystemStateInput, 142} passes only if index() returns 141 and kMessages[141] reads
// "UpdateSystemStateInput". An empty vector checks nothing.
void ExpectPlaced(const std::vector<Placed>& classes)
{
    for (const Placed& p : classes) {
        // index() is the message's 0-based place among the file's top-level messages, hence the
        // subtraction.
        EXPECT_EQ(p.position - 1, p.descriptor->index()) << p.descriptor->name();
        // Ties the position numbers to the name table, so the table and the class bindings cannot
        // drift apart unnoticed.
        EXPECT_EQ(kMessages[p.position - 1], p.descriptor->name());
    }
}

// Covers several groups: the system-state, login, pairing-token, storage node, LAN device and
// dataset classes, plus the HTTP-info and personal-cloud group. Positions jump, from 40 to 79 and
// from 86 to 142, so the list is a selection, not a contiguous run.
TEST(HsdiFileFrame, SystemAccountAndStorageNodeClassesAtTheirPositions)
{
    // The braced list builds a temporary vector of Placed that lives for the duration of the call.
    ExpectPlaced({
        {hsd::NoParamRequest::descriptor(), 1},
        {hsd::PlayerIndexRequest::descriptor(), 2},
        {hsd::UserIdRequest::descriptor(), 3},
        {hsd::NoParamResponse::descriptor(), 4},
        {hsd::CurrentPlayer::descriptor(), 5},
        {hsd::CurrentPlayers::descriptor(), 6},
        {hsd::DiskInfo::descriptor(), 7},
        {hsd::NetworkInfo::descriptor(), 8},
        {hsd::UlvoAdapterWarnings::descriptor(), 9},
        {hsd::UlvoAdapterStatus::descriptor(), 10},
        {hsd::UlvoOverallStatus::descriptor(), 11},
        {hsd::GetSystemStateInput::descriptor(), 12},
        {hsd::PowerStatus::descriptor(), 13},
        {hsd::CurrentUser::descriptor(), 14},
        {hsd::LoggedOutUser::descriptor(), 15},
        {hsd::GetSystemStateOutput::descriptor(), 16},
        {hsd::LoginInput::descriptor(), 17},
        {hsd::LoginOutput::descriptor(), 18},
        {hsd::CreateAcceptedPairingTokenInput::descriptor(), 19},
        {hsd::CreateAcceptedPairingTokenOutput::descriptor(), 20},
        {hsd::ExternalLoginInput::descriptor(), 21},
        {hsd::ExternalLoginOutput::descriptor(), 22},
        {hsd::ExternalCredentialAttribute::descriptor(), 23},
        {hsd::LogoutInput::descriptor(), 24},
        {hsd::InfraHttpRequestInput::descriptor(), 25},
        {hsd::InfraHttpRequestOutput::descriptor(), 26},
        {hsd::RegisterStorageNodeInput::descriptor(), 27},
        {hsd::UnregisterStorageNodeInput::descriptor(), 28},
        {hsd::RemoteFileAccessControlDirSpec::descriptor(), 29},
        {hsd::RemoteFileAccessControlDirs::descriptor(), 30},
        {hsd::UpdateStorageNodeInput::descriptor(), 31},
        {hsd::LanDeviceRouteInfo::descriptor(), 32},
        {hsd::LanDeviceInfo::descriptor(), 33},
        {hsd::ReportLanDevicesInput::descriptor(), 34},
        {hsd::ListLanDevicesInput::descriptor(), 35},
        {hsd::ListLanDevicesOutput::descriptor(), 36},
        {hsd::DatasetItem::descriptor(), 37},
        {hsd::ListStorageNodeDatasetsOutput::descriptor(), 38},
        {hsd::TrusteeItem::descriptor(), 39},
        {hsd::HSDWin32StartParams::descriptor(), 40},
        {hsd::GetInfraHttpInfoInput::descriptor(), 79},
        {hsd::GetInfraHttpInfoOutput::descriptor(), 80},
        {hsd::GetLocalHttpInfoInput::descriptor(), 81},
        {hsd::GetLocalHttpInfoOutput::descriptor(), 82},
        {hsd::GetPersonalCloudStateInput::descriptor(), 83},
        {hsd::DeviceConnectionStatus::descriptor(), 84},
        {hsd::StorageNodeInfo::descriptor(), 85},
        {hsd::GetPersonalCloudStateOutput::descriptor(), 86},
        {hsd::UpdateSystemStateInput::descriptor(), 142},
        {hsd::UpdateSystemStateOutput::descriptor(), 143},
    });
}

// Covers the event queue inputs and outputs, every event payload up to the HsdiEvent wrapper at
// 74, and the dequeue output at 75. It also covers the sync-state group from 87 to 104 and the
// single class at 128.
TEST(HsdiFileFrame, EventAndSyncStateClassesAtTheirPositions)
{
    ExpectPlaced({
        {hsd::EventsCreateQueueInput::descriptor(), 44},
        {hsd::EventsCreateQueueOutput::descriptor(), 45},
        {hsd::EventsDestroyQueueInput::descriptor(), 46},
        {hsd::EventsDequeueInput::descriptor(), 47},
        {hsd::EventSyncFeatureStatusChange::descriptor(), 48},
        {hsd::EventDeviceInfoChange::descriptor(), 49},
        {hsd::EventDeviceConnectionChange::descriptor(), 50},
        {hsd::EventDatasetContentChange::descriptor(), 51},
        {hsd::EventDatasetChange::descriptor(), 52},
        {hsd::PairingRequestAttribute::descriptor(), 53},
        {hsd::EventPairingRequest::descriptor(), 54},
        {hsd::EventStorageNodeChange::descriptor(), 55},
        {hsd::EventUserLogin::descriptor(), 56},
        {hsd::EventUserLogout::descriptor(), 57},
        {hsd::EventPaperDashCompletion::descriptor(), 58},
        {hsd::EventPaperDashEngineStateChange::descriptor(), 59},
        {hsd::EventSWUpdateProgress::descriptor(), 60},
        {hsd::EventUlvoStatusChange::descriptor(), 61},
        {hsd::EventLanDevicesChange::descriptor(), 62},
        {hsd::EventLanDevicesProbeRequest::descriptor(), 63},
        {hsd::EventPowerModeChange::descriptor(), 64},
        {hsd::EventRemoteSwUpdateMessage::descriptor(), 65},
        {hsd::EventAsyncUploadCompletion::descriptor(), 66},
        {hsd::EventSyncBackCompletion::descriptor(), 67},
        {hsd::EventSnapflowDBUpdateComplete::descriptor(), 68},
        {hsd::EventSnapflowStorageConservation::descriptor(), 69},
        {hsd::EventDeviceCredentialsChange::descriptor(), 70},
        {hsd::EventUserCredentialsChange::descriptor(), 71},
        {hsd::EventAppUpgradeStatusChange::descriptor(), 72},
        {hsd::EventAppMessage::descriptor(), 73},
        {hsd::HsdiEvent::descriptor(), 74},
        {hsd::EventsDequeueOutput::descriptor(), 75},
        {hsd::LookupAbsPathInput::descriptor(), 87},
        {hsd::EventSyncHistory::descriptor(), 88},
        {hsd::GetSyncStateInput::descriptor(), 89},
        {hsd::ObjectSyncState::descriptor(), 90},
        {hsd::DatasetSyncStateSummary::descriptor(), 91},
        {hsd::FeatureSyncStateSummary::descriptor(), 92},
        {hsd::MediaMetadataThumbMigrateStatus::descriptor(), 93},
        {hsd::SyncFeatureSettings::descriptor(), 94},
        {hsd::LookupAbsPathOutput::descriptor(), 95},
        {hsd::GetSyncStateOutput::descriptor(), 96},
        {hsd::GetSyncStateNotificationsInput::descriptor(), 97},
        {hsd::SyncEventSyncComplete::descriptor(), 98},
        {hsd::SyncEventFileAdded::descriptor(), 99},
        {hsd::SyncEventFileRemoved::descriptor(), 100},
        {hsd::SyncEventError::descriptor(), 101},
        {hsd::SyncEventFileStatus::descriptor(), 102},
        {hsd::SyncStateNotification::descriptor(), 103},
        {hsd::GetSyncStateNotificationsOutput::descriptor(), 104},
        {hsd::CameraRollDownloadDirSpec::descriptor(), 128},
    });
}

// Each generated X_IsValid returns true only for numbers declared in that enumeration. The rows
// probe declared values, the gaps between them and values just beyond both ends.
TEST(HsdiFileFrame, EnumerationValidityFollowsDefinedNumbers)
{
    // One enumeration under test.
    struct Row {
        // The enumeration's generated validity function, called with plain ints.
        bool (*is_valid)(int);
        // Printed with each failure together with the probed number.
        const char* name;
        // Numbers that must be accepted.
        std::vector<int> valid;
        // Numbers that must be rejected.
        std::vector<int> invalid;
    };
    // UlvoStatusSummary_t accepts 1, 4 and 11 but rejects 2 and 3, so its numbering has gaps.
    // HsdApp_t starts at 0, so 0 is valid and -1 is not. SWUpdateMaskBits_t accepts the single
    // bits 1, 2, 4 and 8 but rejects 3 and 5, so a combined mask never passes IsValid even though
    // each of its bits does.
    const Row rows[] = {
        {hsd::InfraHttpService_t_IsValid, "InfraHttpService_t", {1, 4}, {0, 5, -1}},
        {hsd::LocalHttpService_t_IsValid, "LocalHttpService_t", {1}, {0, 2}},
        {hsd::UlvoStatusSummary_t_IsValid, "UlvoStatusSummary_t", {1, 4, 11}, {0, 2, 3, 12}},
        {hsd::InfraHttpRequestMethod_t_IsValid, "InfraHttpRequestMethod_t", {1, 2}, {0, 3}},
        {hsd::LanDeviceType_t_IsValid, "LanDeviceType_t", {1}, {0, 2}},
        {hsd::LanInterfaceType_t_IsValid, "LanInterfaceType_t", {1, 3}, {0, 4}},
        {hsd::LogoutReason_t_IsValid, "LogoutReason_t", {1, 7}, {0, 8}},
        {hsd::PowerMode_t_IsValid, "PowerMode_t", {1, 3}, {0, 4}},
        {hsd::DeviceConnectionState_t_IsValid, "DeviceConnectionState_t", {1, 3}, {0, 4}},
        {hsd::NewDatasetType_t_IsValid, "NewDatasetType_t", {1, 5}, {0, 6}},
        {hsd::HsdApp_t_IsValid, "HsdApp_t", {0, 5}, {-1, 6}},
        {hsd::SWUpdateMaskBits_t_IsValid, "SWUpdateMaskBits_t", {1, 2, 4, 8}, {0, 3, 5, 16}},
        {hsd::Snapflow_DBFilterType_t_IsValid, "Snapflow_DBFilterType_t", {1, 2}, {0, 3}},
        {hsd::SyncFeature_t_IsValid,
         "SyncFeature_t",
         {1, 7, 20, 82, 100, 106},
         {0, 8, 19, 83, 107}},
        {hsd::SyncEventType_t_IsValid, "SyncEventType_t", {1, 5, 8, 12, 15}, {0, 6, 7, 13, 14, 16}},
        {hsd::SyncStateType_t_IsValid, "SyncStateType_t", {1, 2, 4, 9}, {0, 3, 5, 10}},
        {hsd::SyncFileChangeType_t_IsValid, "SyncFileChangeType_t", {1, 3, 6, 8}, {4, 5, 9}},
        {hsd::PaperDashChangeType_IsValid, "PaperDashChangeType", {1, 3}, {0, 4}},
    };
    // Every probe is its own EXPECT, so one wrong number does not hide the others, and each
    // failure names the enumeration and the value.
    for (const Row& r : rows) {
        for (int v : r.valid)
            EXPECT_TRUE(r.is_valid(v)) << r.name << " " << v;
        for (int v : r.invalid)
            EXPECT_FALSE(r.is_valid(v)) << r.name << " " << v;
    }
}

// Checks that default instances refer to the default instances of their sub-message types, and
// that classes at both ends of the file are ready to use.
TEST(HsdiFileFrame, DefaultInstancesLinkSubMessages)
{
    // default_instance() is the shared, immutable instance of the class.
    const hsd::GetSystemStateOutput& d = hsd::GetSystemStateOutput::default_instance();
    // The players field is unset on the default instance.
    EXPECT_FALSE(d.has_players());
    // Reading an unset singular sub-message returns the sub-message type's own default instance.
    // The addresses must therefore be equal; a separate object here would mean the two defaults
    // are not linked.
    EXPECT_EQ(&hsd::CurrentPlayers::default_instance(), &d.players());
    // That linked default holds an empty repeated players list.
    EXPECT_EQ(0, d.players().players_size());
    // The same link one step away in another message: StorageNodeInfo's status must read as
    // DeviceConnectionStatus's default instance.
    EXPECT_EQ(&hsd::DeviceConnectionStatus::default_instance(),
              &hsd::StorageNodeInfo::default_instance().status());
    // The first and the last message exist without further registration work.
    EXPECT_EQ(0, hsd::NoParamRequest::default_instance().ByteSizeLong());
    // Index 198 is position 199 in the 1-based numbering used by Placed.
    EXPECT_EQ(198, hsd::HttpServiceRetrieveStreamResponseOutput::descriptor()->index());
}

}  // namespace
