// Linked into a test binary (object library test_support_private_tmp), this
// runs the whole binary with a private /tmp; see testsupport/private_tmp.h.

#include "testsupport/private_tmp.h"

#include <gtest/gtest.h>

namespace {

class PrivateTmp : public ::testing::Environment {
public:
    // Runs once before the first test, while the process has no thread of
    // its own yet (listing the tests does not get here).
    void SetUp() override
    {
        const std::string why = testsupport::enterPrivateTmp();
        if (!why.empty()) {
            GTEST_SKIP() << "these tests bind the daemon's socket and run only with a private "
                            "/tmp (root with mount namespaces): "
                         << why;
        }
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(
    new PrivateTmp);

}  // namespace
