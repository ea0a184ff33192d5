#include "ProtoRpcClient.h"

using google::protobuf::Message;

namespace {

// IO_ERROR with the output stream's error text ("Error %d: ..."), or an
// empty text when the stream holds no error number.
void setOutputIoError(const ProtoChannel& channel, RpcStatus& status)
{
    std::string detail;
    channel.outputStreamErrorDetail(detail);
    status.set_status(RpcStatus::IO_ERROR);
    status.set_errordetail(detail);
}

}  // namespace

ProtoRpcClient::ProtoRpcClient(ProtoChannel& channel) : channel_(channel) {}

ProtoChannel& ProtoRpcClient::channel()
{
    return channel_;
}

bool ProtoRpcClient::sendRpcRequest(const std::string& methodName, const Message& request,
                                    RpcStatus& status)
{
    if (channel_.outputStreamError()) {
        status.set_status(RpcStatus::IO_ERROR);
        status.set_errordetail("IO error occurred previously on output stream");
        return false;
    }
    if (channel_.inputStreamError()) {
        status.set_status(RpcStatus::IO_ERROR);
        status.set_errordetail("IO error occurred previously on input stream");
        return false;
    }
    {
        RpcRequestHeader header;
        header.set_methodname(methodName);
        if (!channel_.writeMessage(header, nullptr)) {
            if (channel_.outputStreamError()) {
                setOutputIoError(channel_, status);
            } else {
                status.set_status(RpcStatus::INTERNAL_ERROR);
                status.set_errordetail("Problem sending request header: " +
                                       header.InitializationErrorString());
            }
            return false;
        }
    }
    if (!channel_.writeMessage(request, nullptr)) {
        // The header frame stays buffered and goes out when the channel is
        // flushed or destroyed.
        if (channel_.outputStreamError()) {
            setOutputIoError(channel_, status);
        } else {
            status.set_status(RpcStatus::BAD_REQUEST);
            status.set_errordetail("Missing request field(s): " +
                                   request.InitializationErrorString());
        }
        return false;
    }
    if (!channel_.flushOutputStream()) {
        setOutputIoError(channel_, status);
        return false;
    }
    return true;
}

void ProtoRpcClient::recvRpcResponse(Message& response, RpcStatus& status)
{
    if (channel_.extractMessage(status)) {
        // A failure reported by the daemon, or a negative result: the status
        // stays as received and no response follows.
        if (status.status() != RpcStatus::OK || status.appstatus() < 0) {
            return;
        }
        if (channel_.extractMessage(response)) {
            return;
        }
        if (!channel_.inputStreamError()) {
            // Lists the missing required fields; empty when the frame was
            // malformed or cut short. appStatus keeps the received value.
            status.set_status(RpcStatus::BAD_RESPONSE);
            status.set_errordetail(response.InitializationErrorString());
            return;
        }
    } else if (!channel_.inputStreamError()) {
        // The status did not parse, or the daemon closed the connection
        // without answering.
        std::string detail = "Problem receiving response header: " +
                             status.InitializationErrorString();
        status.Clear();
        status.set_status(RpcStatus::HEADER_ERROR);
        status.set_errordetail(detail);
        return;
    }

    std::string detail;
    channel_.inputStreamErrorDetail(detail);
    status.Clear();
    status.set_status(RpcStatus::IO_ERROR);
    status.set_errordetail(detail);
}

void ProtoRpcClient::sendRpc(const std::string& methodName, const Message& request,
                             Message& response, RpcStatus& status)
{
    if (!sendRpcRequest(methodName, request, status)) {
        return;
    }
    response.Clear();
    recvRpcResponse(response, status);
}
