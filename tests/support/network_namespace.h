#pragma once
// The private network of the programs that send or join multicast: a network namespace of
// their own, where only the loopback interface exists, is up and carries the multicast route
// 224.0.0.0/4. Nothing sent there can leave the machine.
//
// A test program enters a new one with EnterPrivateNetwork, which must run before any thread
// exists (private_network_main.cpp does it). A program that its caller started inside such a
// namespace (`unshare --net`, then `ip link set lo up` and `ip route add 224.0.0.0/4 dev lo`)
// checks it with AdoptPrivateNetwork instead. MulticastSender sends only after one of them.

#include <string>

namespace velvica::testing {

// Enters the namespace; true when the process now is in one as described. Otherwise the
// reason is kept for PrivateNetworkProblem and the process stays where it was.
bool EnterPrivateNetwork();
// Takes the namespace the process is in as its private network when it has no interface but
// loopback and loopback is up; otherwise false, with the reason kept for PrivateNetworkProblem.
bool AdoptPrivateNetwork();
bool InPrivateNetwork();
std::string PrivateNetworkProblem();

}  // namespace velvica::testing
