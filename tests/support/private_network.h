#pragma once
// The private network for the tests that send or join multicast (network_namespace.h): the
// test programs that use it enter it from their main (private_network_main.cpp). Tests that
// need the network start with VELVICA_REQUIRE_PRIVATE_NETWORK(), which skips them, with the
// reason, where the process may not create the namespace (neither root nor allowed to create
// user namespaces).

#include <gtest/gtest.h>

#include "tests/support/network_namespace.h"

#define VELVICA_REQUIRE_PRIVATE_NETWORK()                                \
    do {                                                                 \
        if (!::velvica::testing::InPrivateNetwork())                     \
            GTEST_SKIP() << "needs a private network namespace: "        \
                         << ::velvica::testing::PrivateNetworkProblem(); \
    } while (false)
