// Sockets on 127.0.0.1 with ephemeral ports: the engine started without a
// window, plain POSIX peers made in the test, and waits bounded in real time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "engine_fixture.h"
#include "network/network.h"

namespace nettest {

constexpr IPv4Address kLoopback{{127, 0, 0, 1}};

inline int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Polls until done() holds, for at most ms of real time.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const int64_t until = NowMs() + ms;
    while (!done()) {
        if (NowMs() > until) return false;
        usleep(500);
    }
    return true;
}

inline std::string Prefixed(const std::string& body) {
    const uint32_t n = uint32_t(body.size());
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char(n >> (8 * i)));
    return out + body;
}

// A plain TCP socket on the test's side.
class Peer {
public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() { Close(); }
    Peer(Peer&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Peer& operator=(Peer&& other) noexcept {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }

    // Connects to the engine's listening socket (blocking).
    static Peer ConnectTo(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(fd);
            return Peer();
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return Peer(fd);
    }

    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void Send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    // What has arrived, without waiting.
    std::string Available() const {
        std::string out;
        char block[65536];
        for (;;) {
            const ssize_t n = recv(fd_, block, sizeof block, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(block, size_t(n));
        }
        return out;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A plain listening socket on an ephemeral port, for the engine to connect to.
class PeerListener {
public:
    explicit PeerListener(int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(fd_, 16);
        socklen_t size = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
    }
    ~PeerListener() { close(fd_); }
    int port() const { return port_; }
    Peer Accept() const { return Peer(accept(fd_, nullptr, nullptr)); }

private:
    int fd_ = -1;
    int port_ = 0;
};

class SocketTest : public qvtest::HeadlessEngineTest {
protected:
    void SetUp() override {
        HeadlessEngineTest::SetUp();
        SetNoWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
    }

    // The engine listens on a port the system picks; returns it.
    int Listen() {
        if (StartListenNetWork(0) != 0) return -1;
        return qv::ListeningPort();
    }

    // A plain peer connected to the engine, and the engine's handle for it.
    int AcceptPeer(Peer& peer) {
        const int port = qv::Net().listener ? qv::ListeningPort() : Listen();
        peer = Peer::ConnectTo(port);
        int handle = -1;
        WaitUntil([&] { return (handle = TakeNewConnection()) != -1; });
        return handle;
    }

    // Both ends in the engine: the connecting handle and the accepted one.
    void EnginePair(int& client, int& server) {
        const int port = Listen();
        client = ConnectNetWork(kLoopback, port);
        server = -1;
        WaitUntil([&] {
            const int h = TakeNewConnection();
            if (h != -1 && h != client) server = h;
            return server != -1;
        });
    }

    // Waits until the handle has at least n bytes of whole messages.
    bool WaitForData(int handle, int n) {
        return WaitUntil([&] { return GetNetWorkDataLength(handle) >= n; });
    }
};

}  // namespace nettest
