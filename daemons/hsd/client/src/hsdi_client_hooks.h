// A point inside the client library where the library's own tests can step
// in (library-internal header, not part of the public interface).

#ifndef HSDI_CLIENT_HOOKS_H
#define HSDI_CLIENT_HOOKS_H

namespace hsdi {
namespace client {
namespace detail {

// Called by HSDIClient_OpenNamedSocket after it has looked at the socket
// path and before it connects, with the path; null (the default) calls
// nothing. Lets a test change what is at the path in that moment, as a
// restarting daemon and another local user could.
extern void (*betweenLookAndConnect)(const char* path);

}  // namespace detail
}  // namespace client
}  // namespace hsdi

#endif
