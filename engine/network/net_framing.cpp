// Framed connections: every message travels with a 4-byte little-endian
// length prefix. Receiving splits the byte stream back into prefixes and
// bodies, keeping only the bodies in the receive ring; sending takes every
// byte waiting in the send ring as one message.
//
// The receive ring grows as a message's bytes arrive, not when its prefix
// announces them, and never past the module's limit: a peer that announces
// more than the limit loses the connection, and one that merely sends faster
// than the program reads is held back by TCP itself, since the socket is not
// read while the ring is full.
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "QvLib.h"
#include "core/log.h"
#include "network/network.h"

namespace qv {

namespace {

constexpr size_t kStagingSize = 64 * 1024;
// Bodies at least this long are read straight into the ring; shorter ones,
// and the prefixes between them, go through the staging block so that one
// read serves many small messages.
constexpr size_t kDirectReadMin = 4096;

uint8_t g_staging[kStagingSize];

uint32_t ReadLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLittleEndian32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The receive ring is gone: nothing of it can be counted any more, and the
// connection refuses everything until it is closed.
void FailReceive(NetConnection* c) {
    ReleaseRing(c->recvRing);
    c->recvExpected = c->recvMessageLength = c->recvComplete = 0;
    c->error = true;
}

// The message now complete is the newest in the ring, so every byte there
// belongs to a whole message: also when the program took bytes of this one
// before it was complete.
void CompleteMessage(NetConnection* c) { c->recvComplete = c->recvRing.count; }

// Room for n more bytes, doubling as the ring fills so that a long message
// costs few copies; never past the limit.
bool ReserveReceive(NetConnection* c, size_t n) {
    if (ReserveRing(c->recvRing, n, NetConfig().messageLimit)) return true;
    AddLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %zu byte)", n);
    FailReceive(c);
    return false;
}

// Reads a long body straight into the ring. The bytes read, 0 at the end of
// the stream, -1 when nothing is there, -2 when the ring could not grow (the
// connection has failed).
ssize_t ReadBodyDirect(NetConnection* c, size_t room) {
    // Grow by steps that follow the data rather than the announcement.
    const size_t step = c->recvRing.count > kStagingSize * 4 ? c->recvRing.count : kStagingSize * 4;
    const size_t free = c->recvRing.capacity - c->recvRing.count;
    size_t want = c->recvExpected < room ? c->recvExpected : room;
    if (want > free && want > step) want = step > free ? step : free;
    if (!ReserveReceive(c, want)) return -2;
    uint8_t* span[2];
    size_t length[2];
    RingFreeSpans(c->recvRing, span, length);
    iovec parts[2];
    parts[0] = {span[0], length[0] < want ? length[0] : want};
    parts[1] = {span[1], want - parts[0].iov_len};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = parts[1].iov_len ? 2 : 1;
    const ssize_t n = recvmsg(c->socket, &message, MSG_DONTWAIT);
    if (n <= 0) return n;
    RingCommit(c->recvRing, size_t(n));
    c->recvExpected -= size_t(n);
    if (c->recvExpected == 0) CompleteMessage(c);
    return n;
}

}  // namespace

void MarkHungUp(NetConnection* c) {
    if (c->hungUp) return;
    c->connected = false;
    c->lostReported = false;
    c->hungUp = true;
}

int FeedFramedBytes(NetConnection* c, const uint8_t* data, size_t size) {
    while (size > 0) {
        if (c->recvExpected == 0) {
            while (c->prefixHave < 4 && size > 0) {
                c->prefix[c->prefixHave++] = *data++;
                --size;
            }
            if (c->prefixHave < 4) break;
            c->prefixHave = 0;
            const uint32_t length = ReadLittleEndian32(c->prefix);
            if (length > NetConfig().messageLimit) {
                AddLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %zu byte)",
                             c->recvRing.count + size_t(length) + 1000);
                AddLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %u byte)",
                             length);
                FailReceive(c);
                return -1;
            }
            c->recvMessageLength = length;
            c->recvExpected = length;
            continue;
        }
        const size_t take = size < c->recvExpected ? size : c->recvExpected;
        if (!ReserveReceive(c, take)) return -1;
        RingAppend(c->recvRing, data, take, NetConfig().messageLimit);
        data += take;
        size -= take;
        c->recvExpected -= take;
        if (c->recvExpected == 0) CompleteMessage(c);
    }
    return 0;
}

int RecvSocket(NetConnection* c) {
    if (!c || c->listener) {
        AddLogText("有効なネットワークハンドルではありません in RecvSocket\n");
        return -1;
    }
    if (c->error) {
        AddLogText("このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
        return -1;
    }
    NetState& s = Net();
    // A connection whose peer hung up is still read: bytes it sent before
    // may wait behind a full ring.
    if (s.receiving || !c->framed || c->socket < 0) return 0;
    s.receiving = true;
    int result = 0;
    for (;;) {
        const size_t limit = NetConfig().messageLimit;
        const size_t room = c->recvRing.count < limit ? limit - c->recvRing.count : 0;
        if (room == 0) break;  // the program has to read first
        ssize_t n;
        if (c->recvExpected >= kDirectReadMin) {
            n = ReadBodyDirect(c, room);
            if (n == -2) {
                result = -1;
                break;
            }
        } else {
            n = recv(c->socket, g_staging, room < kStagingSize ? room : kStagingSize, MSG_DONTWAIT);
            if (n > 0 && FeedFramedBytes(c, g_staging, size_t(n)) != 0) {
                result = -1;
                break;
            }
        }
        if (n == 0) {
            MarkHungUp(c);
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp(c);
            break;
        }
    }
    s.receiving = false;
    return result;
}

size_t SendMessageDirect(NetConnection* c, const void* data, size_t size) {
    uint8_t prefix[4];
    WriteLittleEndian32(prefix, uint32_t(size));
    iovec parts[2] = {{prefix, 4}, {const_cast<void*>(data), size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
        n = sendmsg(c->socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) n = 0;
    // The rest of the message, prefix included, goes on from the ring.
    const size_t fromPrefix = size_t(n) < 4 ? size_t(n) : 4;
    std::memcpy(c->sendPrefix, prefix, 4);
    c->sendPrefixLeft = int(4 - fromPrefix);
    const size_t sent = size_t(n) - fromPrefix;
    c->sendInMessage = size - sent;
    return sent;
}

int SendSocket(NetConnection* c) {
    if (!c || c->listener) {
        AddLogText("有効なネットワークハンドルではありません in SendSocket\n");
        return -1;
    }
    if (c->error) {
        AddLogText("このネットワークハンドルにはエラーが発生しています in SendSocket\n");
        return -1;
    }
    NetState& s = Net();
    if (s.sending || !c->framed || c->socket < 0 || !c->connected) return 0;
    s.sending = true;
    while (c->sendRing.count > 0 || c->sendPrefixLeft > 0) {
        if (c->sendInMessage == 0 && c->sendPrefixLeft == 0) {
            // Everything waiting goes as one message.
            c->sendInMessage = c->sendRing.count;
            WriteLittleEndian32(c->sendPrefix, uint32_t(c->sendInMessage));
            c->sendPrefixLeft = 4;
        }
        iovec parts[3];
        int count = 0;
        if (c->sendPrefixLeft > 0)
            parts[count++] = {c->sendPrefix + (4 - c->sendPrefixLeft), size_t(c->sendPrefixLeft)};
        const uint8_t* span[2];
        size_t length[2];
        RingSpans(c->sendRing, span, length);
        size_t body = c->sendInMessage;
        for (int i = 0; i < 2 && body > 0; ++i) {
            const size_t part = length[i] < body ? length[i] : body;
            if (part == 0) continue;
            parts[count++] = {const_cast<uint8_t*>(span[i]), part};
            body -= part;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        ssize_t n = sendmsg(c->socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // full, or broken: the poll pass sees a hang-up
        const int fromPrefix = n < c->sendPrefixLeft ? int(n) : c->sendPrefixLeft;
        c->sendPrefixLeft -= fromPrefix;
        n -= fromPrefix;
        RingDrop(c->sendRing, size_t(n));
        c->sendInMessage -= size_t(n);
    }
    s.sending = false;
    return 0;
}

}  // namespace qv
