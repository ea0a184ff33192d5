// The call logic that every generated call function of the HSDI client
// library runs (library-internal header).

#ifndef HSDI_CLIENT_CALL_H
#define HSDI_CLIENT_CALL_H

#include <google/protobuf/message.h>

#include "rpc.pb.h"

namespace hsd {
class HSDIServiceClient;
}

namespace hsdi {
namespace client {
namespace detail {

// Calls one stub method with the message types restored.
typedef void (*StubCall)(hsd::HSDIServiceClient& stub,
                         const google::protobuf::Message& request,
                         google::protobuf::Message& response,
                         RpcStatus& status);

// One complete call: opens the thread's connection, runs stubCall on a stub
// over it, closes the connection and folds the outcome into the result code.
// A null request or response stands for the empty message of the schema
// (hsd::NoParamRequest, hsd::NoParamResponse), which is made here once the
// connection is open. Every log line carries functionName.
int hsdiCall(const char* functionName, StubCall stubCall,
             const google::protobuf::Message* request,
             google::protobuf::Message* response);

}  // namespace detail
}  // namespace client
}  // namespace hsdi

#endif
