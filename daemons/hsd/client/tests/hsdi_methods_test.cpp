// Every call function sends its own method name, exactly as the daemon's
// service table names it, and has the shape the table gives it. The names
// below are copied from that table, not derived from the schema.

#include "client_test_helpers.h"
#include "hsdi_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace hsdi::client;
using namespace hsditest;

namespace {

// The enumerator order matters: the first test uses each value (Both 0, RequestOnly 1,
// ResponseOnly 2, Neither 3) as an index into its four-slot tally.
enum class Shape { Both, RequestOnly, ResponseOnly, Neither };

// Each helper compiles only for a call function of its shape.
template <typename Req, typename Resp>
int callBoth(int (*fn)(const Req&, Resp&))
{
    // Both objects are default-constructed, so any required field stays unset. The call's status
    // code is the only result the table keeps.
    Req request;
    Resp response;
    return fn(request, response);
}

// Req is deduced from the function pointer, so the table rows never name a message type.
template <typename Req>
int callRequestOnly(int (*fn)(const Req&))
{
    Req request;
    return fn(request);
}

// The filled response is discarded when the helper returns; only the status reaches the test.
template <typename Resp>
int callResponseOnly(int (*fn)(Resp&))
{
    Resp response;
    return fn(response);
}

// This helper is a plain function, not a template, because a call with no messages has nothing to
// deduce.
int callNeither(int (*fn)())
{
    return fn();
}

// This is one row of the table. number must equal the row's position plus one. name is compared
// bare with the method the fake daemon decodes, and with an HSDI prefix against each log line's
// function. shape picks the emptiness checks and feeds the tally. call wraps the matching helper
// so the loop can invoke every row the same way.
struct Method {
    int number;
    const char* name;
    Shape shape;
    std::function<int()> call;
};

// The rows must stay numbered 1 to 87 with no gaps. Inserting a row means renumbering every row
// after it and updating the shape totals at the end of the first test.
const std::vector<Method> kMethods = {
    {1, "EventsCreateQueue", Shape::Both, [] { return callBoth(&HSDIEventsCreateQueue); }},
    {2, "EventsDestroyQueue", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIEventsDestroyQueue); }},
    {3, "EventsDequeue", Shape::Both, [] { return callBoth(&HSDIEventsDequeue); }},
    {4, "GetSystemState", Shape::Both, [] { return callBoth(&HSDIGetSystemState); }},
    {5, "Login", Shape::Both, [] { return callBoth(&HSDILogin); }},
    {6, "Logout", Shape::RequestOnly, [] { return callRequestOnly(&HSDILogout); }},
    {7, "ExternalLogin", Shape::Both, [] { return callBoth(&HSDIExternalLogin); }},
    {8, "CreateAcceptedPairingToken", Shape::Both,
     [] { return callBoth(&HSDICreateAcceptedPairingToken); }},
    {9, "InfraHttpRequest", Shape::Both, [] { return callBoth(&HSDIInfraHttpRequest); }},
    {10, "UpdateAppState", Shape::Both, [] { return callBoth(&HSDIUpdateAppState); }},
    {11, "UpdateSystemState", Shape::Both, [] { return callBoth(&HSDIUpdateSystemState); }},
    {12, "RegisterStorageNode", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIRegisterStorageNode); }},
    {13, "UnregisterStorageNode", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIUnregisterStorageNode); }},
    {14, "UpdateStorageNode", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIUpdateStorageNode); }},
    {15, "ReportLanDevices", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIReportLanDevices); }},
    {16, "ListLanDevices", Shape::Both, [] { return callBoth(&HSDIListLanDevices); }},
    {17, "ProbeLanDevices", Shape::Neither, [] { return callNeither(&HSDIProbeLanDevices); }},
    {18, "ListStorageNodeDatasets", Shape::ResponseOnly,
     [] { return callResponseOnly(&HSDIListStorageNodeDatasets); }},
    {19, "AddDataset", Shape::Both, [] { return callBoth(&HSDIAddDataset); }},
    {20, "DeleteDataset", Shape::RequestOnly, [] { return callRequestOnly(&HSDIDeleteDataset); }},
    {21, "GetDatasetDirectoryEntries", Shape::Both,
     [] { return callBoth(&HSDIGetDatasetDirectoryEntries); }},
    {22, "GetInfraHttpInfo", Shape::Both, [] { return callBoth(&HSDIGetInfraHttpInfo); }},
    {23, "GetLocalHttpInfo", Shape::Both, [] { return callBoth(&HSDIGetLocalHttpInfo); }},
    {24, "GetPersonalCloudState", Shape::Both, [] { return callBoth(&HSDIGetPersonalCloudState); }},
    {25, "GetSyncState", Shape::Both, [] { return callBoth(&HSDIGetSyncState); }},
    {26, "GetSyncStateNotifications", Shape::Both,
     [] { return callBoth(&HSDIGetSyncStateNotifications); }},
    {27, "LinkDevice", Shape::RequestOnly, [] { return callRequestOnly(&HSDILinkDevice); }},
    {28, "ListLinkedDevices", Shape::Both, [] { return callBoth(&HSDIListLinkedDevices); }},
    {29, "ListOwnedDatasets", Shape::Both, [] { return callBoth(&HSDIListOwnedDatasets); }},
    {30, "ListSyncSubscriptions", Shape::Both, [] { return callBoth(&HSDIListSyncSubscriptions); }},
    {31, "GetApplicationUpgradeStatus", Shape::Both,
     [] { return callBoth(&HSDIGetApplicationUpgradeStatus); }},
    {32, "OwnershipSync", Shape::Neither, [] { return callNeither(&HSDIOwnershipSync); }},
    {33, "PrivateMsaDataCommit", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIPrivateMsaDataCommit); }},
    {34, "RemoteWakeup", Shape::RequestOnly, [] { return callRequestOnly(&HSDIRemoteWakeup); }},
    {35, "RenameDataset", Shape::RequestOnly, [] { return callRequestOnly(&HSDIRenameDataset); }},
    {36, "SyncOnce", Shape::Both, [] { return callBoth(&HSDISyncOnce); }},
    {37, "UnlinkDevice", Shape::RequestOnly, [] { return callRequestOnly(&HSDIUnlinkDevice); }},
    {38, "UpdateSyncSettings", Shape::Both, [] { return callBoth(&HSDIUpdateSyncSettings); }},
    {39, "ListUserStorage", Shape::Both, [] { return callBoth(&HSDIListUserStorage); }},
    {40, "RemoteSwUpdateMessage", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIRemoteSwUpdateMessage); }},
    {41, "SWUpdateCheck", Shape::Both, [] { return callBoth(&HSDISWUpdateCheck); }},
    {42, "SWUpdateBeginDownload", Shape::Both, [] { return callBoth(&HSDISWUpdateBeginDownload); }},
    {43, "SWUpdateGetDownloadProgress", Shape::Both,
     [] { return callBoth(&HSDISWUpdateGetDownloadProgress); }},
    {44, "SWUpdateEndDownload", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISWUpdateEndDownload); }},
    {45, "SWUpdateCancelDownload", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISWUpdateCancelDownload); }},
    {46, "SWUpdateSetHsdVersion", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISWUpdateSetHsdVersion); }},
    {47, "MSABeginCatalog", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSABeginCatalog); }},
    {48, "MSACommitCatalog", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSACommitCatalog); }},
    {49, "MSAEndCatalog", Shape::RequestOnly, [] { return callRequestOnly(&HSDIMSAEndCatalog); }},
    {50, "MSABeginMetadataTransaction", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSABeginMetadataTransaction); }},
    {51, "MSAUpdateMetadata", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSAUpdateMetadata); }},
    {52, "MSADeleteMetadata", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSADeleteMetadata); }},
    {53, "MSACommitMetadataTransaction", Shape::Neither,
     [] { return callNeither(&HSDIMSACommitMetadataTransaction); }},
    {54, "MSAGetMetadataSyncState", Shape::ResponseOnly,
     [] { return callResponseOnly(&HSDIMSAGetMetadataSyncState); }},
    {55, "MSADeleteCollection", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSADeleteCollection); }},
    {56, "MSADeleteCatalog", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIMSADeleteCatalog); }},
    {57, "MSAListCollections", Shape::ResponseOnly,
     [] { return callResponseOnly(&HSDIMSAListCollections); }},
    {58, "MSAGetCollectionDetails", Shape::Both,
     [] { return callBoth(&HSDIMSAGetCollectionDetails); }},
    {59, "MSAGetContentURL", Shape::Both, [] { return callBoth(&HSDIMSAGetContentURL); }},
    {60, "MCAQueryMetadataObjects", Shape::Both,
     [] { return callBoth(&HSDIMCAQueryMetadataObjects); }},
    {61, "EnableInMemoryLogging", Shape::Neither,
     [] { return callNeither(&HSDIEnableInMemoryLogging); }},
    {62, "DisableInMemoryLogging", Shape::Neither,
     [] { return callNeither(&HSDIDisableInMemoryLogging); }},
    {63, "FlushInMemoryLogs", Shape::Neither, [] { return callNeither(&HSDIFlushInMemoryLogs); }},
    {64, "RespondToPairingRequest", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIRespondToPairingRequest); }},
    {65, "RequestPairing", Shape::Both, [] { return callBoth(&HSDIRequestPairing); }},
    {66, "RequestPairingPin", Shape::Both, [] { return callBoth(&HSDIRequestPairingPin); }},
    {67, "GetPairingStatus", Shape::Both, [] { return callBoth(&HSDIGetPairingStatus); }},
    {68, "QuerySnapflowObjects", Shape::Both, [] { return callBoth(&HSDIQuerySnapflowObjects); }},
    {69, "SharedFilesStoreFile", Shape::Both, [] { return callBoth(&HSDISharedFilesStoreFile); }},
    {70, "SharedFilesShareFile", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISharedFilesShareFile); }},
    {71, "SharedFilesUnshareFile", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISharedFilesUnshareFile); }},
    {72, "SharedFilesDeleteSharedFile", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDISharedFilesDeleteSharedFile); }},
    {73, "SharedFilesQuery", Shape::Both, [] { return callBoth(&HSDISharedFilesQuery); }},
    {74, "RegisterRemoteExecutable", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIRegisterRemoteExecutable); }},
    {75, "UnregisterRemoteExecutable", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIUnregisterRemoteExecutable); }},
    {76, "ListRegisteredRemoteExecutables", Shape::Both,
     [] { return callBoth(&HSDIListRegisteredRemoteExecutables); }},
    {77, "HttpServiceCreate", Shape::ResponseOnly,
     [] { return callResponseOnly(&HSDIHttpServiceCreate); }},
    {78, "HttpServiceDestroy", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIHttpServiceDestroy); }},
    {79, "HttpServiceCancel", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIHttpServiceCancel); }},
    {80, "HttpServiceGetStream", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIHttpServiceGetStream); }},
    {81, "HttpServiceGet", Shape::Both, [] { return callBoth(&HSDIHttpServiceGet); }},
    {82, "HttpServicePutStream", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIHttpServicePutStream); }},
    {83, "HttpServicePut", Shape::Both, [] { return callBoth(&HSDIHttpServicePut); }},
    {84, "HttpServicePostStream", Shape::RequestOnly,
     [] { return callRequestOnly(&HSDIHttpServicePostStream); }},
    {85, "HttpServicePost", Shape::Both, [] { return callBoth(&HSDIHttpServicePost); }},
    {86, "HttpServiceDelete", Shape::Both, [] { return callBoth(&HSDIHttpServiceDelete); }},
    {87, "HttpServiceRetrieveStreamResponse", Shape::Both,
     [] { return callBoth(&HSDIHttpServiceRetrieveStreamResponse); }},
};

}  // namespace

// Every method runs against a single daemon, one call at a time, and each call is checked by its
// log lines, the frame the daemon received, and its status.
TEST(AllMethods, EachSendsItsNameWithItsShape)
{
    // The test depends on the client calls reaching the fake daemon created on this path, because
    // each call must be served exactly once.
    const std::string path = usePrivateSocketPath();
    // An OK status with an empty response frame for every method.
    std::unique_ptr<FakeDaemon> server(
        FakeDaemon::named(path, [](const Received&) { return Reply(); }));
    // A null daemon ends the test here instead of letting every call fail separately.
    ASSERT_TRUE(server);

    // The counts are indexed by each row's Shape value, and they are compared with fixed totals
    // after the loop.
    int shapes[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < kMethods.size(); ++i) {
        const Method& m = kMethods[i];
        // Each failure inside this iteration is reported with the method's name, so a single run
        // can point to several faulty rows.
        SCOPED_TRACE(m.name);
        // This catches a row out of sequence. For example, the row at index 4 must carry 5.
        EXPECT_EQ(static_cast<int>(i) + 1, m.number);
        ++shapes[static_cast<int>(m.shape)];

        // Earlier calls are forgotten, so after this call received() should hold only its one
        // record.
        server->clearReceived();
        // Capture covers just this call. stop() ends it once the call returns, and clientLines
        // keeps the lines that are then checked.
        LogCapture capture;
        const int rv = m.call();
        const std::vector<LogLine> lines = clientLines(capture.stop());
        // Every line of the call names the call function.
        ASSERT_FALSE(lines.empty());
        for (const LogLine& l : lines) {
            EXPECT_EQ(std::string("HSDI") + m.name, l.function) << l.text;
        }
        // An ASSERT inside the loop returns from the whole test, so later rows go unchecked once a
        // call is not served.
        ASSERT_TRUE(server->waitServed(1));
        const std::vector<Received> got = server->received();
        ASSERT_EQ(1u, got.size());
        ASSERT_TRUE(got[0].gotHeader);
        // Here the bare table name is expected, without the HSDI prefix that the log check adds. A
        // table name that differs from the daemon's spelling fails here.
        EXPECT_EQ(m.name, got[0].method);

        // The shape alone decides which side has no fields. ResponseOnly and Neither send no
        // request body, and RequestOnly and Neither expect no response body.
        const bool emptyRequest = m.shape == Shape::ResponseOnly || m.shape == Shape::Neither;
        const bool emptyResponse = m.shape == Shape::RequestOnly || m.shape == Shape::Neither;
        if (emptyRequest) {
            // The empty request is the single frame byte 00 after the header.
            EXPECT_TRUE(got[0].gotRequest);
            // The decoded request must be empty, not merely absent, because gotRequest is checked
            // first.
            EXPECT_EQ("", got[0].request);
        }
        // A call with neither message has no required fields that could be unset on either side,
        // so the daemon's OK reply must come back as exactly 0.
        if (emptyRequest && emptyResponse) {
            EXPECT_EQ(0, rv);
        }
        // A request with unset required fields is refused before its body
        // leaves (-14090); everything else gets the daemon's 0 or, for a
        // response with required fields, -14090 for the empty answer.
        EXPECT_TRUE(rv == 0 || rv == HSDI_ERROR_RPC_FAILURE) << rv;
    }
    // The totals 42 + 35 + 4 + 6 add up to 87, the number of rows. Adding a method or changing a
    // row's shape must update the matching total here.
    EXPECT_EQ(42, shapes[static_cast<int>(Shape::Both)]);
    EXPECT_EQ(35, shapes[static_cast<int>(Shape::RequestOnly)]);
    EXPECT_EQ(4, shapes[static_cast<int>(Shape::ResponseOnly)]);
    EXPECT_EQ(6, shapes[static_cast<int>(Shape::Neither)]);
}

// The first test checks only the decoded method and request. This test pins the exact bytes on the
// wire for one ResponseOnly call.
TEST(AllMethods, HttpServiceCreateSendsAnEmptyRequest)
{
    const std::string path = usePrivateSocketPath();
    std::unique_ptr<FakeDaemon> server(
        FakeDaemon::named(path, [](const Received&) { return Reply(); }));
    ASSERT_TRUE(server);
    // The output is default-constructed and the status is ignored; only the bytes the daemon
    // received are compared.
    hsd::HttpServiceCreateOutput out;
    HSDIHttpServiceCreate(out);
    // raw is read only after the daemon has served the call, so the whole frame is present. Index
    // 0 is the only record because this daemon is new.
    ASSERT_TRUE(server->waitServed(1));
    // 13, the header's length; 0A 11 "HttpServiceCreate"; then 00, the empty
    // request.
    EXPECT_EQ(std::string("\x13\x0a\x11HttpServiceCreate\x00", 21), server->received()[0].raw);
}
