#ifndef PROTORPC_PROTO_RPC_CLIENT_H
#define PROTORPC_PROTO_RPC_CLIENT_H

#include <string>

#include <google/protobuf/message.h>

#include "ProtoChannel.h"
#include "rpc.pb.h"

// One synchronous remote procedure call over a ProtoChannel: the request
// header naming the procedure and the request go out in one flush, then the
// daemon's RpcStatus and, when it allows, the response are read. Every
// failure is reported in the caller's RpcStatus; nothing is thrown for
// input or output problems.
class ProtoRpcClient {
public:
    // The channel is not owned and must outlive the client.
    explicit ProtoRpcClient(ProtoChannel& channel);

    ProtoChannel& channel();

    // Writes and flushes the header and the request. True when the request
    // left; false with `status` filled in otherwise.
    bool sendRpcRequest(const std::string& methodName, const google::protobuf::Message& request,
                        RpcStatus& status);

    // Reads the status and, when the status is OK and appStatus is not
    // negative, the response. Failures are written into `status`.
    void recvRpcResponse(google::protobuf::Message& response, RpcStatus& status);

    // One call: sendRpcRequest, then (only if the request left) clears the
    // response and calls recvRpcResponse.
    void sendRpc(const std::string& methodName, const google::protobuf::Message& request,
                 google::protobuf::Message& response, RpcStatus& status);

private:
    ProtoChannel& channel_;
};

#endif  // PROTORPC_PROTO_RPC_CLIENT_H
