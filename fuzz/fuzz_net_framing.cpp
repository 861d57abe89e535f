// libFuzzer target: the framed receive path. The input is split into a
// control stream and the bytes a peer sends; the bytes go through a socket
// pair in uneven pieces, are read by the receiving step, and the program's
// side takes uneven amounts in between. The ring must never hold more than
// the limit, the count of whole-message bytes never more than the ring, and
// a refused message must set the connection's error flag.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QvLib.h"
#include "network/network.h"

namespace {

constexpr size_t kLimit = 64 * 1024;

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) return 0;
    qv::NetConfig().messageLimit = kLimit;
    qv::NetConnection c{};
    c.socket = pair[0];
    c.framed = true;
    c.connected = true;

    // The first byte seeds the piece sizes; the rest is what the peer sends.
    uint32_t seed = data[0];
    const uint8_t* bytes = data + 1;
    size_t left = size - 1;
    static uint8_t taken[kLimit + 1];
    while (left > 0 && !c.error) {
        seed = seed * 1103515245u + 12345u;
        size_t piece = 1 + (seed >> 16) % 300;
        if (piece > left) piece = left;
        const ssize_t n = send(pair[1], bytes, piece, MSG_NOSIGNAL);
        if (n <= 0) break;
        bytes += n;
        left -= size_t(n);
        const bool refused = qv::RecvSocket(&c) != 0;
        Check(refused == c.error);
        Check(c.recvRing.count <= kLimit);
        Check(c.recvComplete <= c.recvRing.count);
        Check(c.recvExpected <= kLimit);
        // The program's side takes some of what is there, as NetWorkRecv does.
        const size_t take = (seed >> 8) % 200;
        if (!c.error && take <= c.recvRing.count) {
            qv::RingTake(c.recvRing, taken, take, true);
            c.recvComplete = c.recvComplete > take ? c.recvComplete - take : 0;
        }
    }
    qv::ReleaseRing(c.recvRing);
    close(pair[0]);
    close(pair[1]);
    return 0;
}
