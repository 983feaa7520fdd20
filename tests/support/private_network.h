#pragma once
// A private network for the tests that send or join multicast: the test process moves into a
// network namespace of its own, where only the loopback interface exists, is up and carries
// the multicast route 224.0.0.0/4. Nothing sent there can leave the machine.
//
// EnterPrivateNetwork must run before any thread exists: the test programs that use it get it
// from their main (private_network_main.cpp). Tests that need the network start with
// VELVICA_REQUIRE_PRIVATE_NETWORK(), which skips them, with the reason, where the process may
// not create the namespace (neither root nor allowed to create user namespaces).

#include <gtest/gtest.h>

#include <string>

namespace velvica::testing {

// Enters the namespace; true when the process now is in one as described. Otherwise the
// reason is kept for PrivateNetworkProblem and the process stays where it was.
bool EnterPrivateNetwork();
bool InPrivateNetwork();
std::string PrivateNetworkProblem();

}  // namespace velvica::testing

#define VELVICA_REQUIRE_PRIVATE_NETWORK()                                \
    do {                                                                 \
        if (!::velvica::testing::InPrivateNetwork())                     \
            GTEST_SKIP() << "needs a private network namespace: "        \
                         << ::velvica::testing::PrivateNetworkProblem(); \
    } while (false)
