// The network module's shared pieces: the connection record, its rings, the
// module's settings and state, and the steps the socket files share.
//
// Sockets are non-blocking; the events a connection reacts to (read, accept,
// write, connect, hang-up) come from a poll() pass in ProcessNetMessages,
// which every public network call and every PumpMessages runs.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "core/handles.h"
#include "graphics/handle_tables.h"

namespace qv {

// A byte ring that grows on demand. Plain data, so a record can hold it.
struct NetRing {
    uint8_t* data;
    size_t read;
    size_t write;
    size_t count;
    size_t capacity;
};

struct NetConnection {
    HandleHeader header;
    bool error;         // a ring could not take more: every operation is refused, the pump closes it
    bool connected;
    bool connecting;    // a connect is under way and has not been answered
    bool connectFailed; // the connect was answered with an error
    bool hungUp;        // the peer's hang-up was seen: the socket is no longer polled
    bool lostReported;
    bool newReported;
    bool accepted;
    bool framed;
    bool autoClose;
    bool listener;
    int socket;
    // Receiving: the length prefix of the next message as it arrives, the
    // bytes still expected of the message in progress, and the bytes of
    // whole messages in the ring.
    uint8_t prefix[4];
    int prefixHave;
    size_t recvExpected;
    size_t recvMessageLength;
    size_t recvComplete;
    NetRing recvRing;
    // Sending: the bytes of the message in progress still to go, and the rest
    // of its length prefix.
    NetRing sendRing;
    size_t sendInMessage;
    uint8_t sendPrefix[4];
    int sendPrefixLeft;
    uint8_t address[16]; // IPv6, network order; an IPv4 peer as ::ffff:a.b.c.d
    uint16_t port;       // network order
    int handle;
    NetConnection* prev;
    NetConnection* next;
};

constexpr int kListenerSlot = 4096;
constexpr int kDefaultNetPort = 10001;
constexpr size_t kDefaultNetMessageLimit = 64u << 20;

struct NetSettings {
    int connectWaitMs = 0;  // 0: 2000
    bool framed = true;
    bool autoClose = true;
    size_t messageLimit = kDefaultNetMessageLimit;  // largest message, and the most a ring holds
};

struct NetState {
    bool initialised = false;
    uint8_t localAddress[4] = {127, 0, 0, 1};
    bool receiving = false;
    bool sending = false;
    NetConnection* first = nullptr;  // newest first
    NetConnection* listener = nullptr;
    int64_t lastCallPassUs = 0;  // when a public call last ran the poll pass
};

NetSettings& NetConfig();
NetState& Net();
using NetTable = HandleTable<NetConnection, kNetConnectionKind>;
NetTable& NetHandles();

// Engine start empties the table; engine end closes everything.
void ResetNetworkTable();
int InitNetWork();
void EndNetWork();
// What every public call does first: start the module when needed (-1 when
// the program is ending) and process the sockets' events. Calls that move a
// connection's data (dataCall) share one pass per clock tick.
int EnterNetCall(bool dataCall = false);

// net_handles.cpp
void LinkConnection(NetConnection* c);
void UnlinkConnection(NetConnection* c);
// A live connection for a handle, or null with "<what> in <caller>" logged
// for an invalid handle or one whose receive ring failed.
NetConnection* CheckedConnection(int handle, const char* caller);
// Frees the record and its slot (the socket and rings must be gone).
void FreeConnectionRecord(NetConnection* c);
// A new connection record with the settings applied, linked in, or null
// (a full table and a failed allocation are logged).
NetConnection* NewConnectionRecord();
bool HasFreeConnectionSlot();

// net_rings.cpp
// Makes room for n more bytes; false (logged, ring emptied) when that fails
// or would pass limit.
bool GrowRing(NetRing& ring, size_t n, size_t limit);
// As GrowRing, but doubling while the limit allows, so that a ring filled
// a little at a time is copied only a few times.
bool ReserveRing(NetRing& ring, size_t n, size_t limit);
bool RingAppend(NetRing& ring, const void* data, size_t n, size_t limit);
// Copies n bytes from the read side; removes them too when remove is set.
void RingTake(NetRing& ring, void* out, size_t n, bool remove);
void RingDrop(NetRing& ring, size_t n);
// The stored bytes as at most two spans, oldest first.
size_t RingSpans(const NetRing& ring, const uint8_t* span[2], size_t length[2]);
// The free space as at most two spans, in write order.
size_t RingFreeSpans(NetRing& ring, uint8_t* span[2], size_t length[2]);
void RingCommit(NetRing& ring, size_t n);
void ReleaseRing(NetRing& ring);

// net_framing.cpp
// Reads what the socket has into whole and partial messages. 0, or -1 when
// the connection failed (error flag set).
int RecvSocket(NetConnection* c);
// Sends what waits in the send ring as one message at a time.
int SendSocket(NetConnection* c);
// With nothing waiting: sends data as one message straight from the
// caller's bytes. Returns the bytes of data sent; the rest of the message
// (and of its prefix) is left for the caller to put in the send ring.
size_t SendMessageDirect(NetConnection* c, const void* data, size_t size);
// The socket has nothing more: the peer closed, or the connection broke.
// The connection becomes lost, to be reported once.
void MarkHungUp(NetConnection* c);
// Feeds stream bytes through the framing (prefixes, bodies) into the ring;
// -1 when a message is refused. The receiving path and the fuzz target use it.
int FeedFramedBytes(NetConnection* c, const uint8_t* data, size_t size);

// net_sockets.cpp
void ProcessNetMessages(bool closeLost);
// Waits up to waitMs for a message still arriving, and as long again for
// the bytes still to send, then closes the socket and frees the record.
int CloseConnection(NetConnection* c, int waitMs);
void CloseAllConnections();
// A connection record over a socket that is already connected (accepted
// sockets, and the fuzz target's socket pairs). null on failure.
NetConnection* AdoptConnectedSocket(int fd, const uint8_t address[16], uint16_t port);
int StopListening();
// Closes every socket at once, nothing flushed (tests).
void DropAllConnections();
// The port the listening socket has (listening on port 0 picks one), or -1.
int ListeningPort();

// net_addresses.cpp
void FindLocalAddress(uint8_t out[4]);
// Addresses are kept as IPv6; IPv4 ones in their mapped form ::ffff:a.b.c.d.
void MapIPv4(const uint8_t v4[4], uint8_t out[16]);
bool IsMappedIPv4(const uint8_t address[16]);
// A socket address for the kept address and port (IPv4 for a mapped one);
// its length.
unsigned SocketAddressOf(const uint8_t address[16], uint16_t port, sockaddr_storage* out);
// The kept form of a socket address, and its port; false for another family.
bool AddressOfSocket(const sockaddr_storage& from, uint8_t address[16], uint16_t* port);

void ResetNetworkForTests();

}  // namespace qv
