// Test set-up: signs an account in to the daemon directly, so that a test
// can start from a signed-in state without running a whole sign-in.
//   zuFiles_test_login USER_NAME PASSWORD     exit 0 when Login answered 0

#include <stdio.h>

#include "hsdi_client.h"
#include "hsdi_rpc.pb.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: zuFiles_test_login USER_NAME PASSWORD\n");
        return 2;
    }
    hsd::LoginInput request;
    hsd::LoginOutput response;
    request.set_user_name(argv[1]);
    request.set_password(argv[2]);
    const int rv = hsdi::client::HSDILogin(request, response);
    if (rv != 0) {
        fprintf(stderr, "zuFiles_test_login: Login answered %d\n", rv);
        return 1;
    }
    return 0;
}
