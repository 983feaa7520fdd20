// The main of test programs that send or join multicast: enters the private network before
// anything else can start a thread, then runs the tests.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/private_network.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register them) needs no network.
    if (!GTEST_FLAG_GET(list_tests) && !velvica::testing::EnterPrivateNetwork()) {
        std::fprintf(stderr, "No private network namespace (%s): the network tests are skipped.\n",
                     velvica::testing::PrivateNetworkProblem().c_str());
    }
    return RUN_ALL_TESTS();
}
