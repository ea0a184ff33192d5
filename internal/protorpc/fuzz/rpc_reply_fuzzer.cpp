// Feeds arbitrary bytes to the RPC client as the daemon's reply to one call,
// then reads whatever frames are left on the channel.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <google/protobuf/stubs/logging.h>

#include "FileProtoChannel.h"
#include "ProtoRpcClient.h"
#include "protorpc_test.pb.h"

namespace {

void quietLog(google::protobuf::LogLevel, const char*, int, const std::string&) {}

bool sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        google::protobuf::SetLogHandler(quietLog);
        return true;
    }();
    (void)init;
    // The whole reply must fit in the socket buffers: the client reads only
    // after its own request has gone out.
    if (size > 65536) {
        return 0;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        abort();
    }
    if (!sendAll(sv[1], data, size)) {
        abort();
    }
    shutdown(sv[1], SHUT_WR);
    {
        FileProtoChannel channel(sv[0], false, false);
        ProtoRpcClient client(channel);
        protorpc_test::Record request;
        request.set_id(1);
        protorpc_test::Record response;
        RpcStatus status;
        client.sendRpc("GetSystemState", request, response, status);

        // Every outcome sets the status; a success carries a complete response.
        if (!status.has_status()) {
            abort();
        }
        if (status.status() == RpcStatus::OK && status.appstatus() >= 0 &&
            !response.IsInitialized()) {
            abort();
        }
        // The next few frames the call left unread are read too, good or
        // bad. Only a few: a frame of a dozen bytes may declare a field of
        // hundreds of MiB, for which protobuf reserves up to 50 MB before the
        // parse fails (a tenth of a second under ASan, seconds on a busy
        // machine), and more frames would only repeat the same paths.
        for (int i = 0; i < 4 && !channel.inputStreamError(); ++i) {
            protorpc_test::Record next;
            channel.extractMessage(next);
        }
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
