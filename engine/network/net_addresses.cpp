// Addresses: host names to addresses, the machine's own address, and the
// one form connections keep them in. The API speaks IPv4 first; IPv6 serves
// names and peers that have no IPv4 address.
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
    // The loopback address is written first, so it is what the caller gets when the interface list
    // cannot be read or no interface qualifies.
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(out, loopback, 4);
    ifaddrs* list = nullptr;
    // On failure no list was allocated, so returning here skips freeifaddrs.
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        // sin_addr is already in network order, so out[0] ends up as the first number of the
        // dotted form.
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        std::memcpy(out, &in->sin_addr.s_addr, 4);
        break;
    }
    freeifaddrs(list);
}

void MapIPv4(const uint8_t v4[4], uint8_t out[16]) {
    std::memset(out, 0, 10);
    out[10] = out[11] = 0xFF;
    std::memcpy(out + 12, v4, 4);
}

// Only the 12-byte prefix is compared, so any address that starts with it counts as IPv4.
bool IsMappedIPv4(const uint8_t address[16]) {
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(address, prefix, 12) == 0;
}

// The port is stored exactly as given, so callers pass it in network order. The returned length is
// the one to hand to connect.
unsigned SocketAddressOf(const uint8_t address[16], uint16_t port, sockaddr_storage* out) {
    *out = sockaddr_storage{};
    if (IsMappedIPv4(address)) {
        auto* in = reinterpret_cast<sockaddr_in*>(out);
        in->sin_family = AF_INET;
        in->sin_port = port;
        std::memcpy(&in->sin_addr.s_addr, address + 12, 4);
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = port;
    std::memcpy(in6->sin6_addr.s6_addr, address, 16);
    return sizeof(sockaddr_in6);
}

// The port comes back in network order. For any family other than IPv4 or IPv6, the function
// returns false and leaves address and port untouched.
bool AddressOfSocket(const sockaddr_storage& from, uint8_t address[16], uint16_t* port) {
    if (from.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
        uint8_t v4[4];
        std::memcpy(v4, &in->sin_addr.s_addr, 4);
        MapIPv4(v4, address);
        *port = in->sin_port;
        return true;
    }
    if (from.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
        std::memcpy(address, in6->sin6_addr.s6_addr, 16);
        *port = in6->sin6_port;
        return true;
    }
    return false;
}

namespace {

// Every address of the name, IPv4 ones first, in the kept form. -1 when the
// name is not found.
int LookUp(const char* hostName, bool ipv4Only, uint8_t out[16]) {
    uint8_t dotted[4];
    // A dotted IPv4 literal skips the resolver and returns 0 at once. IPv6 literals still go
    // through getaddrinfo.
    if (inet_pton(AF_INET, hostName, dotted) == 1) {
        MapIPv4(dotted, out);
        return 0;
    }
    addrinfo hints{};
    // With AF_UNSPEC, both families are asked for. SOCK_STREAM keeps the answer to one entry per
    // address instead of one per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) return -1;
    // This value stays -2 when the name resolves but has no address of a wanted family, for
    // example an IPv6-only name when ipv4Only is set.
    int result = -2;
    // The IPv6 pass runs only when it is allowed and the IPv4 pass found nothing. The first match
    // of a family ends the search, so out holds a single address.
    for (int pass = 0; pass < (ipv4Only ? 1 : 2) && result != 0; ++pass) {
        const int family = pass == 0 ? AF_INET : AF_INET6;
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != family) continue;
            sockaddr_storage at{};
            std::memcpy(&at, a->ai_addr, a->ai_addrlen);
            uint16_t port = 0;
            // The port is 0 because no service was named, and it is discarded.
            AddressOfSocket(at, out, &port);
            result = 0;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace

}  // namespace qv

// Returns LookUp's result unchanged, so -2 reaches the caller. Bytes 12 to 15 of the kept form are
// the IPv4 address.
int LookUpHostAddress(const char* hostName, IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (!hostName || !address || !*hostName) return -1;
    uint8_t found[16];
    const int result = qv::LookUp(hostName, true, found);
    if (result == 0) std::memcpy(address->bytes, found + 12, 4);
    return result;
}

int LookUpHostAddressV6(const char* hostName, IPv6Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (!hostName || !address || !*hostName) return -1;
    // Both the not-found (-1) and no-matching-family (-2) results become -1.
    return qv::LookUp(hostName, false, address->bytes) == 0 ? 0 : -1;
}

int GetLocalIPAddress(IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (!address) return -1;
    // The address is copied from the shared state as it was stored there; it is not looked up
    // again here.
    std::memcpy(address->bytes, qv::Net().localAddress, 4);
    return 0;
}

int GetNetWorkIP(int handle, IPv4Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    const qv::NetConnection* c = qv::NetHandles().Get(handle);
    if (!c || c->listener || !address) return -1;
    // -2 tells a peer that has a real IPv6 address apart from a bad handle (-1).
    if (!qv::IsMappedIPv4(c->address)) return -2;
    std::memcpy(address->bytes, c->address + 12, 4);
    return 0;
}

int GetNetWorkIPv6(int handle, IPv6Address* address) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    const qv::NetConnection* c = qv::NetHandles().Get(handle);
    if (!c || c->listener || !address) return -1;
    std::memcpy(address->bytes, c->address, 16);
    return 0;
}
