// The private network namespace: entering one (unshare, loopback up, multicast route on
// loopback), or checking the one the process was started in.

#include "tests/support/network_namespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace velvica::testing {

namespace {

// Process-wide and never reset: after one success both EnterPrivateNetwork and AdoptPrivateNetwork
// return true at once. There is no lock around it or `problem`.
bool entered = false;
std::string problem = "EnterPrivateNetwork was not called";

// Call it right after the failing call, before something else can overwrite errno.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool WriteProcFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    // The flush makes the write happen now, so that a refusal by the kernel shows in the stream
    // state returned below.
    file.flush();
    return static_cast<bool>(file);
}

// A network namespace, as root directly, otherwise inside a new user namespace in which this
// process is root.
bool Unshare(std::string& reason) {
    if (::unshare(CLONE_NEWNET) == 0)
        return true;
    // Lack of privilege is the one failure that a new user namespace can cure; other errors are
    // reported as they are.
    if (errno != EPERM) {
        reason = ErrnoText("unshare(CLONE_NEWNET)");
        return false;
    }
    // Both ids must be read before unshare: inside the new user namespace they are unmapped until
    // the map files are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        reason = ErrnoText("not root, and unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        return false;
    }
    // The order matters: without privilege the kernel refuses gid_map until setgroups is denied.
    // For uid 1000 the map line is "0 1000 1", one id long, making that user root inside.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        reason = "cannot map the user into the new user namespace";
        return false;
    }
    return true;
}

bool ConfigureLoopback(std::string& reason) {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
        reason = ErrnoText("socket");
        return false;
    }
    // Closes the control socket on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{control};

    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps the others.
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        reason = ErrnoText("reading the flags of lo");
        return false;
    }
    request.ifr_flags |= IFF_UP;
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        reason = ErrnoText("bringing lo up");
        return false;
    }

    // The route needs lo to be up already, as the kernel refuses one over an interface that is
    // down. It has no gateway, just the device.
    rtentry route{};
    auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    destination->sin_family = AF_INET;
    destination->sin_addr.s_addr = htonl(0xE0000000u);  // 224.0.0.0/4
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);
    route.rt_flags = RTF_UP;
    // rt_dev is a pointer to non-const char, hence a local array that outlives the ioctl.
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(control, SIOCADDRT, &route) != 0) {
        reason = ErrnoText("adding the multicast route on lo");
        return false;
    }
    return true;
}

bool LoopbackUp(std::string& reason) {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) {
        reason = ErrnoText("socket");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const int result = ::ioctl(control, SIOCGIFFLAGS, &request);
    // The message is built before the close, which could change errno.
    if (result != 0)
        reason = ErrnoText("reading the flags of lo");
    ::close(control);
    if (result != 0)
        return false;
    if ((request.ifr_flags & IFF_UP) == 0) {
        reason = "lo is down";
        return false;
    }
    return true;
}

// The safety check: the namespace has no interface but loopback.
bool OnlyLoopback(std::string& reason) {
    struct if_nameindex* interfaces = ::if_nameindex();
    if (interfaces == nullptr) {
        reason = ErrnoText("listing the interfaces");
        return false;
    }
    bool ok = true;
    // The array ends with an entry of index 0. The loop runs on after a find, so `reason` names
    // the last foreign interface, and the list is freed on one path.
    for (const struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry) {
        if (std::strcmp(entry->if_name, "lo") != 0) {
            reason = std::string("the namespace has another interface: ") + entry->if_name;
            ok = false;
        }
    }
    ::if_freenameindex(interfaces);
    return ok;
}

}  // namespace

// Unshare must come first, or ConfigureLoopback would change the lo of the namespace the process
// started in. OnlyLoopback then confirms the result before `entered` allows sending.
bool EnterPrivateNetwork() {
    if (entered)
        return true;
    std::string reason;
    if (!Unshare(reason) || !ConfigureLoopback(reason) || !OnlyLoopback(reason)) {
        problem = reason;
        return false;
    }
    entered = true;
    problem.clear();
    return true;
}

// Changes nothing in the network. OnlyLoopback also passes when there is no interface at all;
// LoopbackUp then fails on reading lo.
bool AdoptPrivateNetwork() {
    if (entered)
        return true;
    std::string reason;
    if (!OnlyLoopback(reason) || !LoopbackUp(reason)) {
        problem = reason;
        return false;
    }
    entered = true;
    problem.clear();
    return true;
}

bool InPrivateNetwork() {
    return entered;
}

std::string PrivateNetworkProblem() {
    return problem;
}

}  // namespace velvica::testing
