// The call logic that every generated call function of the HSDI client
// library runs (library-internal header).

#ifndef HSDI_CLIENT_CALL_H
#define HSDI_CLIENT_CALL_H

#include <google/protobuf/message.h>

#include <exception>
#include <optional>

#include "hsdi_rpc-client.pb.h"
#include "rpc.pb.h"

namespace hsdi {
namespace client {
namespace detail {

// The thread's connection to the daemon for one call, with a stub over it.
// Whatever way the call ends, the connection is closed when this goes out of
// scope, leaving the thread idle so that its next call opens a fresh one.
class CallConnection {
public:
    explicit CallConnection(const char* functionName);
    ~CallConnection();
    CallConnection(const CallConnection&) = delete;
    CallConnection& operator=(const CallConnection&) = delete;

    // Connects the thread and makes the stub: 0, or the negative result of
    // the call when no connection could be made (logged here).
    int open();

    hsd::HSDIServiceClient& stub() { return *stub_; }

    // The result of a call whose stub method returned with a status other
    // than OK, logged while the connection is still open.
    int rpcFailed(const RpcStatus& status);

    // The result of a call that ended in `e` (logged here); `response`, the
    // caller's response or null, is left cleared.
    int caught(const std::exception& e, google::protobuf::Message* response);

private:
    const char* functionName_;
    hsd::HSDIServiceClient* stub_;
};

// Logs the call's start.
void logCall(const char* functionName);

// The result of a call whose RPC status was OK, once its connection is
// closed: the daemon's application status, logged.
int callResult(const char* functionName, const RpcStatus& status);

// Names the type T without deducing it from an argument.
template <class T>
struct Given {
    typedef T type;
};

// One complete call of the stub method `method`: opens the thread's
// connection, runs the method on a stub over it, closes the connection and
// folds the outcome into the result code. A null request or response stands
// for the empty message of the schema (hsd::NoParamRequest,
// hsd::NoParamResponse), which is made here once the connection is open.
// Every log line carries functionName.
template <class Request, class Response>
int hsdiCall(const char* functionName,
             void (hsd::HSDIServiceClient::*method)(const Request&, Response&, ::RpcStatus&),
             const typename Given<Request>::type* request, typename Given<Response>::type* response)
{
    logCall(functionName);
    RpcStatus status;
    {
        CallConnection connection(functionName);
        try {
            const int rv = connection.open();
            if (rv < 0) {
                return rv;
            }
            std::optional<Request> emptyRequest;
            std::optional<Response> emptyResponse;
            (connection.stub().*method)(request != nullptr ? *request : emptyRequest.emplace(),
                                        response != nullptr ? *response : emptyResponse.emplace(),
                                        status);
            if (status.status() != RpcStatus::OK) {
                return connection.rpcFailed(status);
            }
        } catch (const std::exception& e) {
            return connection.caught(e, response);
        }
    }
    return callResult(functionName, status);
}

}  // namespace detail
}  // namespace client
}  // namespace hsdi

#endif
