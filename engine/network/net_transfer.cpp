// Moving a connection's data: sending, receiving and peeking, clearing what
// arrived, lines of text, and how much waits in either direction. Framed
// connections work on their rings; raw ones on the socket itself.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/log.h"
#include "network/network.h"
#include "text/cp932.h"

namespace qv {

namespace {

constexpr int kLineBytes = 255;  // the longest line is one byte shorter: its line feed needs the last
constexpr size_t kDiscardBlock = 256 * 1024;

uint8_t g_discard[kDiscardBlock];

// The connection for a data call: started module, events processed, handle checked.
NetConnection* Enter(int handle, const char* caller) {
    if (EnterNetCall(true) != 0) return nullptr;
    return CheckedConnection(handle, caller);
}

int Receive(int handle, void* buffer, int size, bool remove, const char* caller) {
    NetConnection* c = Enter(handle, caller);
    if (!c || size < 0 || (!buffer && size > 0)) return -1;
    if (RecvSocket(c) != 0) return -1;
    if (!c->framed) {
        const ssize_t n = recv(c->socket, buffer, size_t(size), MSG_DONTWAIT | (remove ? 0 : MSG_PEEK));
        return n < 0 ? -1 : int(n);
    }
    if (c->recvRing.count < size_t(size)) return -1;
    RingTake(c->recvRing, buffer, size_t(size), remove);
    if (remove) {
        // Bytes of a message still arriving may be taken too; the count of
        // whole-message bytes then has nothing left to give.
        c->recvComplete = c->recvComplete > size_t(size) ? c->recvComplete - size_t(size) : 0;
        RecvSocket(c);
    }
    return 0;
}

}  // namespace

}  // namespace qv

int NetWorkSend(int handle, const void* data, int size) {
    qv::EngineCallGuard lock;
    qv::NetConnection* c = qv::Enter(handle, "NetWorkSend");
    if (!c || size < 0 || (!data && size > 0) || !c->connected) return -1;
    qv::SendSocket(c);
    if (!c->framed) {
        const ssize_t n = send(c->socket, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return int(n);
    }
    const size_t limit = qv::NetConfig().messageLimit;
    if (c->sendRing.count == 0 && c->sendPrefixLeft == 0 && size > 0 && size_t(size) <= limit) {
        // Nothing waits: the message goes straight from the caller's bytes,
        // and only what the socket does not take is kept in the ring.
        size_t sent = qv::SendMessageDirect(c, data, size_t(size));
        if (sent == size_t(size)) return 0;
        data = static_cast<const uint8_t*>(data) + sent;
        size -= int(sent);
    }
    // A message larger than the limit is refused on its own. Otherwise a full
    // ring means the peer does not read what it is sent (or a ring that
    // could not grow lost what it held): the connection cannot go on, and the
    // next pump pass closes it rather than let the ring grow without end.
    if (size_t(size) > limit || c->sendRing.count + size_t(size) > limit ||
        !qv::RingAppend(c->sendRing, data, size_t(size), limit)) {
        if (size_t(size) <= limit) c->error = true;
        AddLogFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", size);
        AddLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", size);
        return -1;
    }
    qv::SendSocket(c);
    return 0;
}

int NetWorkRecv(int handle, void* buffer, int size) {
    qv::EngineCallGuard lock;
    return qv::Receive(handle, buffer, size, true, "NetWorkRecv");
}

int NetWorkRecvToPeek(int handle, void* buffer, int size) {
    qv::EngineCallGuard lock;
    return qv::Receive(handle, buffer, size, false, "NetWorkRecvToPeek");
}

int NetWorkRecvBufferClear(int handle) {
    qv::EngineCallGuard lock;
    qv::NetConnection* c = qv::Enter(handle, "NetWorkRecvBufferClear");
    if (!c) return -1;
    if (c->framed) {
        qv::ReleaseRing(c->recvRing);
        c->recvMessageLength = 0;
        c->recvComplete = 0;
        return 0;
    }
    while (recv(c->socket, qv::g_discard, qv::kDiscardBlock, MSG_DONTWAIT) == ssize_t(qv::kDiscardBlock)) {
    }
    return 0;
}

int ReceiveNetLine(int handle, char* buffer) {
    qv::EngineCallGuard lock;
    qv::NetConnection* c = qv::Enter(handle, "ReceiveNetLine");
    if (!c || !buffer) return -1;
    if (qv::RecvSocket(c) != 0) return -1;
    char peek[qv::kLineBytes];
    int have;
    if (c->framed) {
        have = c->recvRing.count < size_t(qv::kLineBytes) ? int(c->recvRing.count) : qv::kLineBytes;
        qv::RingTake(c->recvRing, peek, size_t(have), false);
    } else {
        const ssize_t n = recv(c->socket, peek, sizeof peek, MSG_DONTWAIT | MSG_PEEK);
        if (n <= 0) return -1;
        have = int(n);
    }
    int end = 0;
    while (end < have && peek[end] != '\n') {
        // The second byte of a two-byte character is never a line feed.
        end += qv::IsLeadByte(static_cast<unsigned char>(peek[end])) && end + 1 < have ? 2 : 1;
    }
    if (end >= have) return -1;
    std::memcpy(buffer, peek, size_t(end));
    buffer[end] = '\0';
    const size_t taken = size_t(end) + 1;
    if (c->framed) {
        qv::RingDrop(c->recvRing, taken);
        c->recvComplete = c->recvComplete > taken ? c->recvComplete - taken : 0;
        qv::RecvSocket(c);
    } else {
        recv(c->socket, peek, taken, MSG_DONTWAIT);
    }
    return 0;
}

int GetNetWorkDataLength(int handle) {
    qv::EngineCallGuard lock;
    qv::NetConnection* c = qv::Enter(handle, "GetNetWorkDataLength");
    if (!c) return -1;
    if (qv::RecvSocket(c) != 0) return -1;
    if (!c->framed) {
        char byte;
        return recv(c->socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0 ? 1 : 0;
    }
    return int(c->recvComplete);
}

int GetNetWorkSendDataLength(int handle) {
    qv::EngineCallGuard lock;
    qv::NetConnection* c = qv::Enter(handle, "GetNetWorkSendDataLength");
    if (!c) return -1;
    qv::SendSocket(c);
    return c->framed ? int(c->sendRing.count) : 0;
}
