// Peers that misbehave: a huge length prefix, a trickle of bytes, a peer
// that never reads, one that sends faster than the program reads, and a
// flood of connections past the table. Memory stays bounded, the connection
// concerned is closed or refused with a log line, and the engine runs on.
#include <sys/resource.h>

#include <string>
#include <thread>
#include <vector>

#include "socket_fixture.h"

namespace nettest {
namespace {

class HostilePeers : public SocketTest {
protected:
    // Another connection still gets its message through.
    void ExpectStillServing() {
        Peer other;
        const int handle = AcceptPeer(other);
        ASSERT_GE(handle, 0);
        other.Send(Prefixed("alive"));
        ASSERT_TRUE(WaitForData(handle, 5));
        EXPECT_EQ(PumpMessages(), 0);
    }
};

TEST_F(HostilePeers, AFourGigabyteLengthPrefixClosesTheConnection) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    const long long before = GetAllocatedSize();
    peer.Send(std::string(4, '\xff'));
    ASSERT_TRUE(WaitUntil([&] {
        PumpMessages();
        return qv::NetHandles().Get(handle) == nullptr;
    }));
    EXPECT_LT(GetAllocatedSize() - before, 1 << 20);
    EXPECT_NE(Log().find("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 4294967295 byte)"),
              std::string::npos);
    // The engine closed its side: the peer reads the end of the stream.
    char byte;
    EXPECT_TRUE(WaitUntil([&] { return recv(peer.fd(), &byte, 1, MSG_DONTWAIT) == 0; }));
    ExpectStillServing();
}

TEST_F(HostilePeers, AMessageJustOverTheLimitIsRefusedAndOneAtTheLimitAccepted) {
    ASSERT_EQ(SetNetWorkMessageLimit(1000), 0);
    const struct {
        size_t length;
        bool accepted;
    } cases[] = {{1000, true}, {1001, false}};
    for (const auto& c : cases) {
        Peer peer;
        const int handle = AcceptPeer(peer);
        peer.Send(Prefixed(std::string(c.length, 'm')));
        if (c.accepted) {
            EXPECT_TRUE(WaitForData(handle, int(c.length))) << c.length;
        } else {
            EXPECT_TRUE(WaitUntil([&] {
                PumpMessages();
                return qv::NetHandles().Get(handle) == nullptr;
            })) << c.length;
        }
    }
}

TEST_F(HostilePeers, ATrickleOfBytesCostsOnlyWhatArrivedAndNeverBlocks) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    // The peer announces 32 MiB and then sends a byte at a time.
    peer.Send(std::string("\x00\x00\x00\x02", 4));
    for (int i = 0; i < 200; ++i) {
        peer.Send("b");
        const int64_t start = NowMs();
        ASSERT_EQ(GetNetWorkDataLength(handle), 0);
        ASSERT_EQ(PumpMessages(), 0);
        ASSERT_LT(NowMs() - start, 100) << "a network call waited for the peer";
    }
    ASSERT_TRUE(WaitUntil([&] { GetNetWorkDataLength(handle); return qv::NetHandles().Get(handle)->recvRing.count == 200; }));
    EXPECT_LT(qv::NetHandles().Get(handle)->recvRing.capacity, size_t(1) << 20);
    char buffer[200];
    EXPECT_EQ(NetWorkRecv(handle, buffer, 200), 0);  // incomplete bytes can be taken
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    ExpectStillServing();
}

TEST_F(HostilePeers, APeerThatNeverReadsIsClosedOnceItsSendRingIsFull) {
    ASSERT_EQ(SetNetWorkMessageLimit(1 << 20), 0);
    PeerListener listener(4096);
    const int handle = ConnectNetWork(kLoopback, listener.port());
    ASSERT_GE(handle, 0);
    Peer peer = listener.Accept();
    const long long before = GetAllocatedSize();
    const std::string chunk(64 * 1024, 'n');
    int sends = 0;
    while (NetWorkSend(handle, chunk.data(), int(chunk.size())) == 0) {
        ASSERT_LT(++sends, 10000) << "the send ring never filled";
    }
    EXPECT_LE(qv::NetHandles().Get(handle)->sendRing.capacity, (size_t(1) << 20) + 1000);
    EXPECT_LT(GetAllocatedSize() - before, 2 << 20);
    EXPECT_NE(Log().find("リングバッファへのデータの追加に失敗しました(追加する長さ 65536 byte)"), std::string::npos);
    EXPECT_NE(Log().find("送信データ 65536 byte の追加に失敗しました in NewWorkSend"), std::string::npos);
    // The connection refuses everything from now on and the pump closes it.
    EXPECT_EQ(NetWorkSend(handle, "x", 1), -1);
    ASSERT_TRUE(WaitUntil([&] {
        PumpMessages();
        return qv::NetHandles().Get(handle) == nullptr;
    }));
    // The peer reads what reached its socket and then the end of the stream.
    ASSERT_TRUE(WaitUntil([&] {
        char buffer[65536];
        return recv(peer.fd(), buffer, sizeof buffer, MSG_DONTWAIT) == 0;
    }, 20000));
    ExpectStillServing();
}

TEST_F(HostilePeers, AMessageLargerThanTheLimitIsRefusedAndTheConnectionGoesOn) {
    ASSERT_EQ(SetNetWorkMessageLimit(1000), 0);
    Peer peer;
    const int handle = AcceptPeer(peer);
    const std::string big(1001, 'b');
    EXPECT_EQ(NetWorkSend(handle, big.data(), int(big.size())), -1);
    EXPECT_EQ(NetWorkSend(handle, "after", 5), 0);
    PumpMessages();
    ASSERT_NE(qv::NetHandles().Get(handle), nullptr);
    std::string stream;
    ASSERT_TRUE(WaitUntil([&] {
        stream += peer.Available();
        return stream.size() >= 9;
    }));
    EXPECT_EQ(stream, Prefixed("after"));
}

TEST_F(HostilePeers, SendingToAPeerThatWentAwayDoesNotEndTheProgram) {
    for (int framed = 0; framed <= 1; ++framed) {
        ASSERT_EQ(SetNetWorkFraming(framed), 0);
        Peer peer;
        const int handle = AcceptPeer(peer);
        ASSERT_GE(handle, 0);
        // A reset rather than an orderly close: the next writes fail at once.
        const linger abort{1, 0};
        setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        peer.Close();
        // Without care each failed write would raise SIGPIPE and end the process.
        for (int i = 0; i < 20; ++i) {
            NetWorkSend(handle, "ping", 4);
            usleep(1000);
        }
        EXPECT_TRUE(WaitUntil([&] { return TakeLostConnection() == handle; })) << framed;
    }
}

TEST_F(HostilePeers, EngineEndWaitsForPeersThatNeverReadOnlyOnce) {
    // One listener each: a second connect to the same peer would reuse the first.
    PeerListener listeners[4] = {PeerListener(4096), PeerListener(4096), PeerListener(4096), PeerListener(4096)};
    std::vector<Peer> peers;
    const std::string big(4 << 20, 'e');
    for (const PeerListener& listener : listeners) {
        const int handle = ConnectNetWork(kLoopback, listener.port());
        ASSERT_GE(handle, 0);
        peers.push_back(listener.Accept());
        ASSERT_EQ(NetWorkSend(handle, big.data(), int(big.size())), 0);
        ASSERT_GT(GetNetWorkSendDataLength(handle), 0);
    }
    // Each close would wait a second for its peer; the end shares one wait.
    const int64_t start = NowMs();
    ASSERT_EQ(EndEngine(), 0);
    EXPECT_LT(NowMs() - start, 2500);
    EXPECT_NE(Log().find("ネットワーク関連の終了処理は完了しました\r\n"), std::string::npos);
}

TEST_F(HostilePeers, APeerSendingFasterThanTheProgramReadsIsHeldBackByTheLimit) {
    ASSERT_EQ(SetNetWorkMessageLimit(1 << 20), 0);
    Peer peer;
    const int handle = AcceptPeer(peer);
    constexpr int kMessages = 128;
    const std::string body(64 * 1024, 'f');
    std::thread writer([&] {
        for (int i = 0; i < kMessages; ++i) peer.Send(Prefixed(body));
    });
    // The program does not read for a while; the ring stops at the limit.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(PumpMessages(), 0);
        usleep(500);
    }
    EXPECT_LE(qv::NetHandles().Get(handle)->recvRing.capacity, (size_t(1) << 20) + 1000);
    std::string got(body.size(), '\0');
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(WaitForData(handle, int(body.size()))) << i;
        ASSERT_EQ(NetWorkRecv(handle, got.data(), int(got.size())), 0);
        ASSERT_EQ(got, body) << i;
    }
    writer.join();
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
}

TEST_F(HostilePeers, ConnectionsPastTheTableAreAcceptedAndClosed) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 9000) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 9000) GTEST_SKIP() << "needs 9000 open files";
    const int port = Listen();
    std::vector<Peer> peers;
    constexpr int kExtra = 8;
    for (int i = 0; i < qv::kListenerSlot + kExtra; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        peers.emplace_back(fd);
        // The listening socket's queue is short: the engine has to keep up.
        if (i % 4 == 3) {
            ASSERT_EQ(PumpMessages(), 0);
        }
    }
    ASSERT_TRUE(WaitUntil([&] {
        PumpMessages();
        return qv::NetHandles().Count() == qv::kListenerSlot + 1;
    }, 20000));
    // The ones past the table were refused: each sees its stream end.
    int refused = 0;
    ASSERT_TRUE(WaitUntil([&] {
        PumpMessages();
        refused = 0;
        for (const Peer& p : peers) {
            char byte;
            if (recv(p.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) ++refused;
        }
        return refused == kExtra;
    }, 20000));
    EXPECT_EQ(refused, kExtra);
    const std::string log = Log();
    size_t lines = 0;
    for (size_t at = log.find("空きソケットデータがなかったので accept を拒否しました \r\n"); at != std::string::npos;
         at = log.find("空きソケットデータがなかったので accept を拒否しました \r\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(kExtra));
    // A slot that frees up serves the next connection.
    const int some = TakeNewConnection();
    ASSERT_GE(some, 0);
    ASSERT_EQ(CloseNetWork(some), 0);
    Peer late;
    const int handle = AcceptPeer(late);
    ASSERT_GE(handle, 0);
    late.Send(Prefixed("late"));
    EXPECT_TRUE(WaitForData(handle, 4));
}

}  // namespace
}  // namespace nettest
