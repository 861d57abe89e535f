// Sockets: connecting, listening and accepting, closing, and the poll pass
// that stands in for asynchronous socket notifications. Each pass asks every
// socket what happened and raises the matching event: incoming data (or a
// waiting connection, on the listening socket), room to send (or the answer
// to a connect), and hang-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "network/network.h"

namespace qv {

namespace {

constexpr int kListenBacklog = 5;
constexpr int kCloseFlushMs = 1000;

// Socket waits are in real time, whatever clock the engine's platform keeps.
int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int MillisecondsLeft(int64_t deadline) {
    const int64_t left = deadline - NowMs();
    return left > 0 ? int(left) : 0;
}

void LogSocketFailure(const char* what) { AddLogFormat("ネットワークログ。%s[%d]\n", what, errno); }

// Small messages go out at once rather than waiting to be joined.
void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The connect was answered: connected, or failed.
void OnConnectAnswer(NetConnection* c) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(c->socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    c->connecting = false;
    if (error == 0) c->connected = true;
    else c->connectFailed = true;
}

void OnHangUpEvent(NetConnection* c) {
    // Bytes the peer sent before it went are still taken in.
    RecvSocket(c);
    MarkHungUp(c);
}

// Takes every waiting connection; one the table has no room for is accepted
// and closed at once, so that it is not announced again on every pass.
void AcceptNetWork(NetConnection* listener) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listener->socket, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) LogSocketFailure("acceptに失敗しました");
            return;
        }
        if (!HasFreeConnectionSlot()) {
            AddLogText("空きソケットデータがなかったので accept を拒否しました \n");
            close(fd);
            continue;
        }
        uint8_t address[16];
        uint16_t port = 0;
        if (!AddressOfSocket(peer, address, &port) || !AdoptConnectedSocket(fd, address, port)) close(fd);
    }
}

// Frees everything a connection holds; the socket is closed without waiting.
void DiscardConnection(NetConnection* c) {
    if (c->socket >= 0) close(c->socket);
    c->socket = -1;
    ReleaseRing(c->recvRing);
    ReleaseRing(c->sendRing);
    FreeConnectionRecord(c);
}

void WaitForSocket(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    poll(&p, 1, ms);
}

bool ProgramEnding() { return Engine().ending; }

}  // namespace

NetConnection* AdoptConnectedSocket(int fd, const uint8_t address[16], uint16_t port) {
    NetConnection* c = NewConnectionRecord();
    if (!c) return nullptr;
    c->socket = fd;
    c->connected = true;
    c->accepted = true;
    std::memcpy(c->address, address, 16);
    c->port = port;
    SetNoDelay(fd);
    return c;
}

void ProcessNetMessages(bool closeLost) {
    NetState& s = Net();
    if (!s.initialised) return;
    if (closeLost) {
        for (NetConnection* c = s.first; c;) {
            NetConnection* next = c->next;
            if (!c->listener && (c->error || (!c->connected && !c->connecting && c->lostReported && c->autoClose)))
                CloseConnection(c, kCloseFlushMs);
            c = next;
        }
    }
    // The list may change while the events run (accepting adds, nothing
    // removes), so the pass works on the sockets as they were.
    static pollfd polls[kListenerSlot + 1];
    static NetConnection* owners[kListenerSlot + 1];
    size_t count = 0;
    for (NetConnection* c = s.first; c && count < kListenerSlot + 1; c = c->next) {
        if (c->socket < 0 || c->hungUp || c->error) continue;
        short events = 0;
        if (c->listener) events = POLLIN;
        else if (c->connecting) events = POLLOUT;
        else {
            // A raw connection's data waits in the socket for the program:
            // asking for it would only wake every pass.
            events = POLLRDHUP;
            if (c->framed) events |= POLLIN;
            if (c->sendRing.count > 0 || c->sendPrefixLeft > 0) events |= POLLOUT;
        }
        polls[count] = pollfd{c->socket, events, 0};
        owners[count++] = c;
    }
    if (count == 0 || poll(polls, count, 0) <= 0) return;
    for (size_t i = 0; i < count; ++i) {
        const short r = polls[i].revents;
        if (!r) continue;
        NetConnection* c = owners[i];
        if (c->listener) {
            if (r & POLLIN) AcceptNetWork(c);
            continue;
        }
        if (c->connecting) {
            OnConnectAnswer(c);
            continue;
        }
        if (r & POLLIN) RecvSocket(c);
        if (r & POLLOUT) SendSocket(c);
        if (r & (POLLRDHUP | POLLHUP | POLLERR)) OnHangUpEvent(c);
    }
}

int CloseConnection(NetConnection* c, int waitMs) {
    const int64_t receiveUntil = NowMs() + waitMs;
    while (c->framed && !c->error && c->recvExpected > 0 && !c->hungUp && MillisecondsLeft(receiveUntil) > 0) {
        WaitForSocket(c->socket, POLLIN, MillisecondsLeft(receiveUntil));
        if (RecvSocket(c) != 0) break;
    }
    const int64_t sendUntil = NowMs() + waitMs;
    while (c->framed && !c->error && c->connected && (c->sendRing.count > 0 || c->sendPrefixLeft > 0) &&
           MillisecondsLeft(sendUntil) > 0) {
        WaitForSocket(c->socket, POLLOUT, MillisecondsLeft(sendUntil));
        const size_t before = c->sendRing.count;
        SendSocket(c);
        if (c->sendRing.count == before) {
            pollfd p{c->socket, POLLOUT, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) break;
        }
    }
    DiscardConnection(c);
    return 0;
}

void CloseAllConnections() {
    // Closing waits for each connection's last bytes, but the engine's end
    // must not wait on every slow peer in turn: they share one wait.
    const int64_t until = NowMs() + kCloseFlushMs;
    StopListening();
    while (Net().first) CloseConnection(Net().first, MillisecondsLeft(until));
}

void DropAllConnections() {
    while (Net().first) DiscardConnection(Net().first);
}

int ListeningPort() {
    NetConnection* l = Net().listener;
    if (!l) return -1;
    sockaddr_storage at{};
    socklen_t size = sizeof at;
    uint8_t address[16];
    uint16_t port = 0;
    if (getsockname(l->socket, reinterpret_cast<sockaddr*>(&at), &size) != 0 || !AddressOfSocket(at, address, &port))
        return -1;
    return ntohs(port);
}

int StopListening() {
    NetConnection* l = Net().listener;
    if (!l) return -1;
    shutdown(l->socket, SHUT_RDWR);
    DiscardConnection(l);
    return 0;
}

}  // namespace qv

namespace qv {
namespace {

// The text of an address for the log: dotted for IPv4, as IPv6 otherwise.
std::string AddressText(const uint8_t address[16]) {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsMappedIPv4(address)) {
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[12], address[13], address[14], address[15]);
    } else {
        inet_ntop(AF_INET6, address, text, sizeof text);
    }
    return text;
}

int Connect(const uint8_t address[16], int port) {
    if (EnterNetCall() != 0) return -1;
    if (port == -1) port = kDefaultNetPort;
    if (port < 0 || port > 65535) return -1;
    const uint16_t netPort = htons(uint16_t(port));
    for (NetConnection* c = Net().first; c; c = c->next) {
        if (!c->listener && c->connected && std::memcmp(c->address, address, 16) == 0 && c->port == netPort)
            return c->handle;
    }
    NetConnection* c = NewConnectionRecord();
    if (!c) return -1;
    std::memcpy(c->address, address, 16);
    c->port = netPort;
    auto fail = [&](const char* what) {
        if (what) LogSocketFailure(what);
        AddLogFormat("%s への接続に失敗しました。\n", AddressText(address).c_str());
        DiscardConnection(c);
        return -1;
    };
    sockaddr_storage to{};
    const socklen_t toSize = SocketAddressOf(address, netPort, &to);
    c->socket = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->socket < 0) {
        LogSocketFailure("WINSOCK.DLLが動作していません、ソケットの作成に失敗しました");
        return fail(nullptr);
    }
    SetNoDelay(c->socket);
    c->connecting = true;
    if (connect(c->socket, reinterpret_cast<sockaddr*>(&to), toSize) == 0) {
        c->connecting = false;
        c->connected = true;
        return c->handle;
    }
    if (errno != EINPROGRESS) return fail("connect");

    const int waitMs = NetConfig().connectWaitMs == 0 ? 2000 : NetConfig().connectWaitMs;
    const int64_t deadline = NowMs() + waitMs;
    for (;;) {
        WaitForSocket(c->socket, POLLOUT, MillisecondsLeft(deadline) < 10 ? MillisecondsLeft(deadline) : 10);
        ProcessNetMessages(false);
        if (c->connected) return c->handle;
        if (c->connectFailed || MillisecondsLeft(deadline) == 0 || ProgramEnding()) return fail(nullptr);
    }
}

// One socket takes peers of both kinds where the machine has IPv6;
// otherwise an IPv4 one.
int OpenListeningSocket(int port) {
    const int on = 1, off = 0;
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(uint16_t(port));
        at.sin6_addr = in6addr_any;
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
        close(fd);
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
    close(fd);
    return -2;
}

}  // namespace
}  // namespace qv

int ConnectNetWork(IPv4Address address, int port) {
    qv::EngineCallGuard lock;
    uint8_t mapped[16];
    qv::MapIPv4(address.bytes, mapped);
    return qv::Connect(mapped, port);
}

int ConnectNetWorkV6(IPv6Address address, int port) {
    qv::EngineCallGuard lock;
    return qv::Connect(address.bytes, port);
}

int CloseNetWork(int handle) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    qv::NetConnection* c = qv::NetHandles().Get(handle);
    if (!c || c->listener) return -1;
    return qv::CloseConnection(c, qv::kCloseFlushMs);
}

int StartListenNetWork(int port) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    if (qv::Net().listener) return -1;
    if (port == -1) port = qv::kDefaultNetPort;
    if (port < 0 || port > 65535) return -1;
    qv::NetConnection* l = nullptr;
    if (qv::NetHandles().AllocAt(qv::kListenerSlot, -1, &l) < 0) {
        AddLogText("接続待ちソケット用のメモリの確保に失敗しました");
        return -1;
    }
    l->handle = qv::NetHandles().HandleAt(qv::kListenerSlot);
    l->listener = true;
    l->socket = -1;
    qv::LinkConnection(l);
    qv::Net().listener = l;
    auto fail = [&](const char* what) {
        qv::LogSocketFailure(what);
        qv::DiscardConnection(l);
        return -1;
    };
    l->socket = qv::OpenListeningSocket(port);
    if (l->socket == -1) return fail("ソケットの作成に失敗しました。WINSOCK.DLLが作動していません");
    if (l->socket < 0) {
        l->socket = -1;
        return fail("bind出来ません");
    }
    if (listen(l->socket, qv::kListenBacklog) != 0) return fail("listenを失敗しました");
    return 0;
}

int StopListenNetWork() {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    return qv::StopListening();
}
