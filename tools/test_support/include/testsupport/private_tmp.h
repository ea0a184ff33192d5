// A private /tmp for a test process: a mount namespace of its own with a
// fresh tmpfs on /tmp, so that the daemon's sockets ("/tmp/lan.zufiles.hsdi.
// sock.*") that a test binds never meet another test's, a real daemon's or
// another developer's.
//
// A test binary that binds such sockets links the object library
// test_support_private_tmp: before the first test it enters the private
// /tmp, and where that is impossible (not root, no mount namespaces) every
// test of the binary is skipped with the reason.
#ifndef TESTSUPPORT_PRIVATE_TMP_H
#define TESTSUPPORT_PRIVATE_TMP_H

#include <string>

namespace testsupport {

// Moves this process (which must not have started a thread yet) into a
// mount namespace of its own and mounts a fresh tmpfs on /tmp. What the test
// needs from the real /tmp stays reachable at its own path: the folder right
// below /tmp that holds the executable (a checkout or build tree under /tmp,
// with the programs the test runs), the working folder, a path named by an
// argument ("/tmp/x", "--opt=/tmp/x", "xml:/tmp/x"), by TMPDIR or by
// HSD_ISOLATED_KEEP (colon-separated) - each a whole folder below /tmp;
// nothing else, and never a socket or file at the top of /tmp. Returns ""
// on success, otherwise why it could not (the process then still sees the
// real /tmp).
std::string enterPrivateTmp();

}  // namespace testsupport

#endif
