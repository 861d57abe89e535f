// Network handles on 127.0.0.1: framing, the rings, listening and
// connecting, lost connections, lines, raw mode, addresses and log lines.
#include <string>

#include "socket_fixture.h"

namespace nettest {
namespace {

class Sockets : public SocketTest {};

// In framed mode each send goes out behind a 4-byte length prefix, and sends that wait in the send
// ring while the socket is full are joined under one prefix, as the byte total below shows.
TEST_F(Sockets, SendsMadeWhileTheSocketIsFullArriveAsOneMessage) {
    // A small receive window on the peer, which does not read yet, fills the
    // socket with the first message, so the next sends wait in the ring.
    PeerListener listener(4096);
    const int handle = ConnectNetWork(kLoopback, listener.port());
    ASSERT_GE(handle, 0);
    Peer peer = listener.Accept();
    // 8 << 20 is 8388608 bytes, enough that part of it is left in the send ring, which the next
    // assertion checks.
    const std::string big(8 << 20, 'x');
    // A framed send returns 0 even when its bytes are only queued; raw mode returns the byte count
    // instead.
    ASSERT_EQ(NetWorkSend(handle, big.data(), int(big.size())), 0);
    ASSERT_GT(GetNetWorkSendDataLength(handle), 0) << "the socket never filled";
    ASSERT_EQ(NetWorkSend(handle, "abc", 3), 0);
    ASSERT_EQ(NetWorkSend(handle, "defgh", 5), 0);

    std::string received;
    // That is 4 + 8388608 for the big message, then one 4-byte prefix and the 8 bytes "abcdefgh"
    // for both small sends: 8388624 in all. Two separate frames would be 4 bytes longer.
    const size_t total = 4 + big.size() + 4 + 8;
    ASSERT_TRUE(WaitUntil([&] {
        GetNetWorkSendDataLength(handle);  // lets the engine send on
        received += peer.Available();
        return received.size() >= total;
    }, 20000));
    // Requiring equality, and not just reaching the total, rules out a second prefix or stray
    // bytes.
    ASSERT_EQ(received.size(), total);
    // Only the big message's length prefix is compared, since its body is all 'x'.
    EXPECT_EQ(received.substr(0, 4), Prefixed(big).substr(0, 4));
    EXPECT_EQ(received.substr(4 + big.size()), Prefixed("abcdefgh"));
    // Once everything has gone out, the send ring is empty.
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
}

TEST_F(Sockets, DataLengthStaysZeroUntilTheWholeMessageHasArrived) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    ASSERT_GE(handle, 0);
    // Prefixed adds the 4-byte length, so the message is 14 bytes, and its first 8 are the prefix
    // and "0123".
    const std::string message = Prefixed("0123456789");
    peer.Send(message.substr(0, 8));
    // Give the partial message every chance to be counted.
    for (int i = 0; i < 50; ++i) {
        // This is 50 checks, 200 microseconds apart, and the count must stay 0 through all of
        // them.
        ASSERT_EQ(GetNetWorkDataLength(handle), 0);
        usleep(200);
    }
    peer.Send(message.substr(8));
    ASSERT_TRUE(WaitForData(handle, 10));
    // The count is the body's 10 bytes, without the prefix.
    EXPECT_EQ(GetNetWorkDataLength(handle), 10);
}

TEST_F(Sockets, ReceivingMoreThanIsThereFailsAndRemovesNothing) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    peer.Send(Prefixed("sixsix"));
    ASSERT_TRUE(WaitForData(handle, 6));
    char buffer[16] = {};
    // Asking for 10 of 6 bytes fails with -1 and takes nothing; a framed receive that succeeds
    // returns 0, not a byte count.
    EXPECT_EQ(NetWorkRecv(handle, buffer, 10), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle), 6);
    // A peek copies the bytes but leaves them, and the count, in place.
    EXPECT_EQ(NetWorkRecvToPeek(handle, buffer, 6), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), 6);
    EXPECT_EQ(NetWorkRecv(handle, buffer, 6), 0);
    EXPECT_EQ(std::string(buffer, 6), "sixsix");
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
}

TEST_F(Sockets, BytesTakenBeforeTheirMessageCompletedAreNotCountedAgain) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    const std::string message = Prefixed("abcdefghij");
    peer.Send(message.substr(0, 8));
    // recvRing.count holds body bytes only: of the 8 sent, 4 are prefix and 4 are "abcd".
    // GetNetWorkDataLength is called on each poll, as in the first test.
    ASSERT_TRUE(WaitUntil([&] { GetNetWorkDataLength(handle); return qv::NetHandles().Get(handle)->recvRing.count == 4; }));
    char head[4];
    ASSERT_EQ(NetWorkRecv(handle, head, 4), 0);  // incomplete bytes may be taken
    EXPECT_EQ(std::string(head, 4), "abcd");
    peer.Send(message.substr(8));
    ASSERT_TRUE(WaitForData(handle, 1));
    // The 10-byte message counts as 6, because the 4 bytes taken early are not counted again.
    EXPECT_EQ(GetNetWorkDataLength(handle), 6);
    char rest[6];
    EXPECT_EQ(NetWorkRecv(handle, rest, 6), 0);
    EXPECT_EQ(std::string(rest, 6), "efghij");
}

TEST_F(Sockets, OnlyOneListeningSocketAtATime) {
    // Listen returns the listening port; while it is open, a second StartListenNetWork fails with
    // -1.
    ASSERT_GT(Listen(), 0);
    EXPECT_EQ(StartListenNetWork(0), -1);
    EXPECT_EQ(StopListenNetWork(), 0);
    // With nothing listening, a stop fails with -1; after a stop, a new listening socket can open.
    EXPECT_EQ(StopListenNetWork(), -1);
    EXPECT_GT(Listen(), 0);
}

TEST_F(Sockets, ConnectingToAConnectedPeerReturnsItsHandle) {
    PeerListener listener;
    const int first = ConnectNetWork(kLoopback, listener.port());
    ASSERT_GE(first, 0);
    // A second connect to the same address and port gives back the existing handle and makes no
    // new connection.
    EXPECT_EQ(ConnectNetWork(kLoopback, listener.port()), first);
    IPv4Address address{};
    // GetNetWorkIP reports the peer's address, here 127.0.0.1.
    ASSERT_EQ(GetNetWorkIP(first, &address), 0);
    EXPECT_EQ(std::memcmp(address.bytes, kLoopback.bytes, 4), 0);
}

TEST_F(Sockets, ALengthPrefixSplitAcrossSendsIsPutTogether) {
    // Each round cuts the 4-byte prefix after 1, 2, 3 or all 4 of its bytes.
    for (int split = 1; split <= 4; ++split) {
        Peer peer;
        const int handle = AcceptPeer(peer);
        ASSERT_GE(handle, 0) << split;
        const std::string message = Prefixed("hello");
        peer.Send(message.substr(0, size_t(split)));
        // prefixHave counts the prefix bytes held while the prefix is incomplete; with all 4 in
        // (split 4) it is back to 0 and the body is awaited, hence split % 4.
        ASSERT_TRUE(WaitUntil([&] { GetNetWorkDataLength(handle); return qv::NetHandles().Get(handle)->prefixHave == split % 4; }));
        // No body byte has arrived yet, so the count is 0 in every round.
        EXPECT_EQ(GetNetWorkDataLength(handle), 0) << split;
        peer.Send(message.substr(size_t(split)));
        ASSERT_TRUE(WaitForData(handle, 5)) << split;
        char body[5];
        ASSERT_EQ(NetWorkRecv(handle, body, 5), 0);
        EXPECT_EQ(std::string(body, 5), "hello") << split;
        // Closing frees the handle before the next round accepts a new peer.
        EXPECT_EQ(CloseNetWork(handle), 0);
    }
}

TEST_F(Sockets, RingsWrapUnderManyMessagesAndKeepTheirOrder) {
    int client = -1, server = -1;
    EnginePair(client, server);
    ASSERT_GE(server, 0);
    // The receiver keeps a backlog, so writing runs past the ring's end while
    // older bytes still wait at its start.
    uint32_t sent = 0, received = 0;
    bool wrapped = false;
    std::string expected;
    // This sends 2000 messages of 1 to 97 bytes each (1 + round % 97).
    for (int round = 0; round < 2000; ++round) {
        std::string message;
        // The letters follow the running byte count, so expected is one unbroken a-to-z cycle, and
        // any lost, doubled or reordered byte shows.
        for (int i = 0; i < 1 + round % 97; ++i) message.push_back(char('a' + (sent + uint32_t(i)) % 26));
        sent += uint32_t(message.size());
        expected += message;
        ASSERT_EQ(NetWorkSend(client, message.data(), int(message.size())), 0);
        const qv::NetRing& ring = qv::NetHandles().Get(server)->recvRing;
        // While bytes are waiting, a write index behind the read index means writing has run past
        // the ring's end and restarted at its start.
        if (ring.count > 0 && ring.write < ring.read) wrapped = true;
        // received never exceeds sent, so the unsigned difference is the backlog. Above 300 bytes,
        // 200 are read, which still leaves over 100 waiting.
        const int backlog = int(sent - received);
        if (backlog > 300) {
            ASSERT_TRUE(WaitForData(server, 200));
            char part[200];
            ASSERT_EQ(NetWorkRecv(server, part, 200), 0);
            ASSERT_EQ(std::string(part, 200), expected.substr(received, 200)) << round;
            received += 200;
        }
    }
    EXPECT_TRUE(wrapped);
    // The remainder is taken in one call once all of it counts.
    ASSERT_TRUE(WaitForData(server, int(sent - received)));
    std::string rest(sent - received, '\0');
    ASSERT_EQ(NetWorkRecv(server, rest.data(), int(rest.size())), 0);
    EXPECT_EQ(rest, expected.substr(received));
}

TEST_F(Sockets, ReceiveNetLineTakesLinesOfUpTo254Bytes) {
    const struct {
        size_t length;
        int result;
    } cases[] = {{0, 0}, {10, 0}, {254, 0}, {255, -1}};
    // Lines of 0, 10 and 254 bytes are taken; a 255-byte line is refused with -1.
    for (const auto& c : cases) {
        Peer peer;
        const int handle = AcceptPeer(peer);
        const std::string line(c.length, 'L');
        peer.Send(Prefixed(line + "\nnext"));
        // The body is the line, "\n" and "next", so length + 5 bytes.
        ASSERT_TRUE(WaitForData(handle, int(c.length) + 5)) << c.length;
        // 255 bytes hold the longest accepted line, 254 bytes, plus its terminating zero.
        char buffer[255];
        EXPECT_EQ(ReceiveNetLine(handle, buffer), c.result) << c.length;
        if (c.result == 0) {
            EXPECT_EQ(std::string(buffer), line);
            // Only "next" remains, because the line and its "\n" were consumed and the line was
            // stored without the "\n".
            EXPECT_EQ(GetNetWorkDataLength(handle), 4);
        } else {
            // A refused line leaves every byte in place.
            EXPECT_EQ(GetNetWorkDataLength(handle), int(c.length) + 5);
        }
        CloseNetWork(handle);
    }
}

TEST_F(Sockets, ReceiveNetLineSkipsTheSecondByteOfATwoByteCharacter) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    // "\x81\x0a" is no character, but the byte after a lead byte is never a
    // line feed: the line ends at the real one.
    peer.Send(Prefixed(std::string("\x81\x0a" "ab\n", 5)));
    // The 5 bytes are the lead byte, its second byte, "ab" and "\n".
    ASSERT_TRUE(WaitForData(handle, 5));
    char buffer[255];
    ASSERT_EQ(ReceiveNetLine(handle, buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string("\x81\x0a" "ab", 4));
}

TEST_F(Sockets, AClosedPeerIsReportedLostOnceAndThenClosed) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    peer.Send(Prefixed("last"));
    peer.Close();
    // TakeLostConnection returns a lost handle once, then -1 until another connection is lost.
    int lost = -1;
    ASSERT_TRUE(WaitUntil([&] { return (lost = TakeLostConnection()) != -1; }));
    EXPECT_EQ(lost, handle);
    EXPECT_EQ(TakeLostConnection(), -1);
    // Accept state 0 means lost but still open; a connected handle reads 1, and a closed or stale
    // one -1.
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    // What the peer sent before it went can still be read.
    char body[4];
    ASSERT_EQ(NetWorkRecv(handle, body, 4), 0);
    EXPECT_EQ(std::string(body, 4), "last");
    // The next pass of the pump closes it.
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
}

TEST_F(Sockets, WithoutAutoCloseALostConnectionStaysUntilClosed) {
    // With auto close off, the pump leaves a lost handle open until CloseNetWork.
    ASSERT_EQ(SetNetWorkAutoClose(0), 0);
    Peer peer;
    const int handle = AcceptPeer(peer);
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return TakeLostConnection() == handle; }));
    ASSERT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    EXPECT_EQ(CloseNetWork(handle), 0);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
}

TEST_F(Sockets, AStaleHandleIsRefusedEverywhere) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    ASSERT_EQ(CloseNetWork(handle), 0);
    Peer second;
    const int reused = AcceptPeer(second);
    ASSERT_GE(reused, 0);
    // The new handle reuses the freed slot but has a different value, so the old value matches
    // nothing, and every call below refuses it with -1.
    EXPECT_EQ(qv::HandleSlotOf(reused), qv::HandleSlotOf(handle));
    EXPECT_NE(reused, handle);
    char buffer[255];
    IPv4Address address;
    EXPECT_EQ(NetWorkSend(handle, "x", 1), -1);
    EXPECT_EQ(NetWorkRecv(handle, buffer, 1), -1);
    EXPECT_EQ(NetWorkRecvToPeek(handle, buffer, 1), -1);
    EXPECT_EQ(NetWorkRecvBufferClear(handle), -1);
    EXPECT_EQ(ReceiveNetLine(handle, buffer), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    EXPECT_EQ(GetNetWorkSendDataLength(handle), -1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(GetNetWorkIP(handle, &address), -1);
    EXPECT_EQ(CloseNetWork(handle), -1);
    EXPECT_EQ(GetNetWorkAcceptState(reused), 1);
    // The refusal is logged with the name of the calling function.
    EXPECT_NE(Log().find("有効なネットワークハンドルではありません in NetWorkSend\r\n"), std::string::npos);
}

TEST_F(Sockets, RawConnectionsPassBytesStraightThrough) {
    // Framing 0 is set before the connection is made; bytes then travel with no length prefix.
    ASSERT_EQ(SetNetWorkFraming(0), 0);
    EXPECT_EQ(GetNetWorkFraming(), 0);
    Peer peer;
    const int handle = AcceptPeer(peer);
    // A raw send returns the byte count, 5, rather than 0.
    EXPECT_EQ(NetWorkSend(handle, "plain", 5), 5);
    std::string got;
    ASSERT_TRUE(WaitUntil([&] { got += peer.Available(); return got.size() >= 5; }));
    EXPECT_EQ(got, "plain");
    // Nothing has arrived yet, so the count is 0.
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    peer.Send("line one\nrest");
    // In raw mode the test waits for the data length to read 1, not the 13 bytes sent.
    ASSERT_TRUE(WaitUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
    char buffer[255];
    ASSERT_EQ(ReceiveNetLine(handle, buffer), 0);
    EXPECT_EQ(std::string(buffer), "line one");
    // A raw peek or receive returns the number of bytes copied, 4 here, even when more were asked
    // for; with nothing left, the receive fails with -1.
    ASSERT_EQ(NetWorkRecvToPeek(handle, buffer, 4), 4);
    ASSERT_EQ(NetWorkRecv(handle, buffer, 255), 4);
    EXPECT_EQ(std::string(buffer, 4), "rest");
    EXPECT_EQ(NetWorkRecv(handle, buffer, 255), -1);
}

TEST_F(Sockets, ClearingTheReceiveBufferDropsWhatArrived) {
    Peer peer;
    const int handle = AcceptPeer(peer);
    peer.Send(Prefixed("dropped"));
    ASSERT_TRUE(WaitForData(handle, 7));
    // Clearing drops the 7 waiting bytes, and framing resumes cleanly with the next message.
    EXPECT_EQ(NetWorkRecvBufferClear(handle), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    peer.Send(Prefixed("kept"));
    ASSERT_TRUE(WaitForData(handle, 4));
    char body[4];
    ASSERT_EQ(NetWorkRecv(handle, body, 4), 0);
    EXPECT_EQ(std::string(body, 4), "kept");
}

TEST_F(Sockets, AFailedConnectIsLoggedAndLeavesNoHandle) {
    int port;
    {
        PeerListener closed;
        port = closed.port();
    }
    // SetConnectWait bounds how long ConnectNetWork waits before it gives up.
    ASSERT_EQ(SetConnectWait(500), 0);
    EXPECT_EQ(ConnectNetWork(kLoopback, port), -1);
    EXPECT_NE(Log().find("127.0.0.1 への接続に失敗しました。\r\n"), std::string::npos);
    // No handle remains, and the connection list is empty.
    EXPECT_EQ(qv::NetHandles().Count(), 0);
    EXPECT_EQ(qv::Net().first, nullptr);
}

TEST_F(Sockets, TheModuleStartsOnFirstUseAndEndsWithTheEngine) {
    // Before the first network call, no start line has been logged.
    EXPECT_EQ(Log().find("ネットワーク関連を初期化します"), std::string::npos);
    Peer peer;
    // The first use starts the module and logs both its start and its completion.
    ASSERT_GE(AcceptPeer(peer), 0);
    EXPECT_NE(Log().find("ネットワーク関連を初期化します\r\n"), std::string::npos);
    EXPECT_NE(Log().find("初期化を完了しました \r\n"), std::string::npos);
    // EndEngine shuts the module down and closes the open connection.
    ASSERT_EQ(EndEngine(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("ネットワーク関連の終了処理を行います \r\n"), std::string::npos);
    EXPECT_NE(log.find("ネットワーク関連の終了処理は完了しました\r\n"), std::string::npos);
    // The engine's end closed the connection: the peer sees the end of the stream.
    char byte;
    // On TCP, recv returning 0 is the end of the stream from a closed connection.
    EXPECT_EQ(recv(peer.fd(), &byte, 1, 0), 0);
}

TEST_F(Sockets, HostNamesResolveToIPv4OrSayTheyHaveNone) {
    // The result is 0 for a name with an IPv4 address, -2 for one with only IPv6 (::1), and -1 for
    // an unknown or empty name.
    const struct {
        const char* name;
        int result;
    } cases[] = {{"127.0.0.1", 0}, {"localhost", 0}, {"::1", -2}, {"no-such-host.invalid", -1}, {"", -1}};
    for (const auto& c : cases) {
        IPv4Address address{};
        EXPECT_EQ(LookUpHostAddress(c.name, &address), c.result) << c.name;
        if (c.result == 0) {
            // Only the first byte is checked, since any 127.x.x.x address is loopback.
            EXPECT_EQ(address.bytes[0], 127) << c.name;
        }
    }
}

TEST_F(Sockets, HostNamesResolveToIPv6WhenTheyHaveNoIPv4Address) {
    const IPv6Address loopback6{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    // An IPv4 address comes back in its IPv4-mapped IPv6 form, ::ffff:127.0.0.1.
    const IPv6Address mapped{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}};
    const struct {
        const char* name;
        int result;
        const IPv6Address* expected;
    } cases[] = {{"::1", 0, &loopback6}, {"127.0.0.1", 0, &mapped}, {"no-such-host.invalid", -1, nullptr}, {"", -1, nullptr}};
    for (const auto& c : cases) {
        IPv6Address address{};
        EXPECT_EQ(LookUpHostAddressV6(c.name, &address), c.result) << c.name;
        if (c.expected) {
            EXPECT_EQ(std::memcmp(address.bytes, c.expected->bytes, 16), 0) << c.name;
        }
    }
}

// Whether this machine can use the IPv6 loopback at all.
bool HasIPv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_addr = in6addr_loopback;
    // Binding to ::1 on port 0 succeeds only where the IPv6 loopback exists.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    return ok;
}

TEST_F(Sockets, PeersOfBothKindsReachTheListeningSocketAndAreTold) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    const int port = Listen();
    ASSERT_GT(port, 0);
    const int fd6 = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(uint16_t(port));
    to.sin6_addr = in6addr_loopback;
    // A plain IPv6 socket, outside the engine, connects to the engine's listening port.
    ASSERT_EQ(connect(fd6, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    Peer peer6(fd6);
    int handle6 = -1;
    // The accepted IPv6 peer is announced through TakeNewConnection.
    ASSERT_TRUE(WaitUntil([&] { return (handle6 = TakeNewConnection()) != -1; }));
    Peer peer4;
    const int handle4 = AcceptPeer(peer4);
    ASSERT_GE(handle4, 0);

    IPv4Address v4{};
    IPv6Address v6{};
    // An IPv6 peer has no IPv4 address, so GetNetWorkIP returns -2, while GetNetWorkIPv6 gives
    // ::1.
    EXPECT_EQ(GetNetWorkIP(handle6, &v4), -2);
    ASSERT_EQ(GetNetWorkIPv6(handle6, &v6), 0);
    EXPECT_EQ(std::memcmp(v6.bytes, in6addr_loopback.s6_addr, 16), 0);
    ASSERT_EQ(GetNetWorkIP(handle4, &v4), 0);
    EXPECT_EQ(std::memcmp(v4.bytes, kLoopback.bytes, 4), 0);

    peer6.Send(Prefixed("over six"));
    ASSERT_TRUE(WaitForData(handle6, 8));
    char buffer[8];
    ASSERT_EQ(NetWorkRecv(handle6, buffer, 8), 0);
    EXPECT_EQ(std::string(buffer, 8), "over six");
}

TEST_F(Sockets, ConnectingOverIPv6CarriesMessagesAndReusesTheConnection) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    const int port = Listen();
    IPv6Address loopback6{};
    ASSERT_EQ(LookUpHostAddressV6("::1", &loopback6), 0);
    const int client = ConnectNetWorkV6(loopback6, port);
    ASSERT_GE(client, 0);
    // A second connect to the same address returns the first handle.
    EXPECT_EQ(ConnectNetWorkV6(loopback6, port), client);
    int server = -1;
    ASSERT_TRUE(WaitUntil([&] {
        // Both ends are engine handles; a reported handle equal to client is passed over, so
        // server ends up as the accepted end.
        const int h = TakeNewConnection();
        if (h != -1 && h != client) server = h;
        return server != -1;
    }));
    ASSERT_EQ(NetWorkSend(client, "hello", 5), 0);
    ASSERT_TRUE(WaitForData(server, 5));
    char buffer[5];
    ASSERT_EQ(NetWorkRecv(server, buffer, 5), 0);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // An IPv4 address in IPv6 form connects over IPv4 as ConnectNetWork does.
    IPv6Address mapped{};
    ASSERT_EQ(LookUpHostAddressV6("127.0.0.1", &mapped), 0);
    const int overFour = ConnectNetWorkV6(mapped, port);
    ASSERT_GE(overFour, 0);
    // ConnectNetWork to the same IPv4 address and port returns overFour, which shows the mapped
    // address led to an IPv4 connection.
    EXPECT_EQ(ConnectNetWork(kLoopback, port), overFour);
}

TEST_F(Sockets, TheLocalAddressBelongsToThisMachine) {
    IPv4Address address{};
    ASSERT_EQ(GetLocalIPAddress(&address), 0);
    // The reported address must not be 127.0.1.1.
    const IPv4Address debianHostName{{127, 0, 1, 1}};
    EXPECT_NE(std::memcmp(address.bytes, debianHostName.bytes, 4), 0);
    // Only an address of one of the machine's own interfaces can be bound.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    std::memcpy(&at.sin_addr.s_addr, address.bytes, 4);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    close(fd);
}

}  // namespace
}  // namespace nettest
