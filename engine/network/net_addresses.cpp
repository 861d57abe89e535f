// Addresses: host names to IPv4 addresses, and the machine's own address.
// The API speaks IPv4; a name that has only IPv6 addresses is found but
// reported as not IPv4.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "QvLib.h"
#include "core/call_lock.h"
#include "network/network.h"

namespace qv {

// The first IPv4 address of an interface that is up and not the loopback.
// The host name is no help here: it commonly resolves to 127.0.1.1.
void FindLocalAddress(uint8_t out[4]) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(out, loopback, 4);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        std::memcpy(out, &in->sin_addr.s_addr, 4);
        break;
    }
    freeifaddrs(list);
}

}  // namespace qv

int LookUpHostAddress(const char* hostName, IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (!hostName || !address || !*hostName) return -1;
    in_addr dotted{};
    if (inet_pton(AF_INET, hostName, &dotted) == 1) {
        std::memcpy(address->bytes, &dotted.s_addr, 4);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) return -1;
    int result = -2;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        std::memcpy(address->bytes, &in->sin_addr.s_addr, 4);
        result = 0;
        break;
    }
    freeaddrinfo(found);
    return result;
}

int GetLocalIPAddress(IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (!address) return -1;
    std::memcpy(address->bytes, qv::Net().localAddress, 4);
    return 0;
}

int GetNetWorkIP(int handle, IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    const qv::NetConnection* c = qv::NetHandles().Get(handle);
    if (!c || c->listener || !address) return -1;
    std::memcpy(address->bytes, c->address, 4);
    return 0;
}
