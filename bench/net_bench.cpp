// Framed messages of 64 bytes and 64 KiB over 127.0.0.1: the engine sending
// (NetWorkSend) to a plain reader thread, and the engine receiving
// (NetWorkRecv) from a plain writer thread, side by side with plain blocking
// send and recv of the same messages between two threads (the peer of both). Every
// iteration moves one batch of about 1 MiB; the counters give messages and
// bytes per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "network/network.h"

namespace {

// Each iteration moves 1 MiB of bodies: 1048576 / 64 = 16384 messages of 64 bytes, or 1048576 /
// 65536 = 16 messages of 64 KiB.
constexpr size_t kBatchBytes = 1 << 20;
constexpr IPv4Address kLoopback{{127, 0, 0, 1}};

size_t MessagesPerBatch(size_t size) { return kBatchBytes / size; }

// Turns off Nagle's algorithm so that 64-byte messages go out at once instead of waiting to be
// coalesced. Every plain socket gets this on both ends.
void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A plain listening socket on an ephemeral port.
struct PlainListener {
    int fd = -1;
    int port = 0;
    // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back so the
    // other side knows where to connect. A failed bind or listen aborts the run.
    PlainListener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 4) != 0) std::abort();
        socklen_t size = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        port = ntohs(at.sin_port);
    }
    ~PlainListener() { close(fd); }
    // A connection made earlier waits in the listen backlog, so calling connect before Accept on
    // the same thread does not block forever.
    int Accept() const {
        const int peer = accept(fd, nullptr, nullptr);
        NoDelay(peer);
        return peer;
    }
};

int PlainConnect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
    NoDelay(fd);
    return fd;
}

// send may write fewer bytes than asked, so the loop advances until everything is out.
// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and any error aborts.
void SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) std::abort();
        data += n;
        size -= size_t(n);
    }
}

// recv returns 0 on an orderly close. That case aborts as an error would, because no benchmark
// closes a socket in the middle of a batch.
void ReceiveAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n <= 0) std::abort();
        data += n;
        size -= size_t(n);
    }
}

// Reads a framed stream until bodies of the given total have arrived.
void ReadFramedBodies(int fd, size_t total) {
    // thread_local gives each reader thread its own 256 KiB scratch buffer, created the first time
    // that thread calls this function.
    static thread_local std::vector<char> block(256 * 1024);
    // bodies counts body bytes seen so far, and inMessage counts the body bytes still due for the
    // current message. Prefix bytes are not counted, so total is messages times size.
    size_t bodies = 0, inMessage = 0;
    uint8_t prefix[4];
    int prefixHave = 0;
    while (bodies < total) {
        const ssize_t n = recv(fd, block.data(), block.size(), 0);
        if (n <= 0) std::abort();
        for (size_t at = 0; at < size_t(n);) {
            // A 4-byte prefix may be split across two recv calls, so prefixHave carries the
            // partial prefix over to the next read.
            if (inMessage == 0) {
                prefix[prefixHave++] = uint8_t(block[at++]);
                if (prefixHave == 4) {
                    // The length is little-endian: bytes 0x40 0x00 0x00 0x00 give 64. A length of
                    // 0 leaves inMessage at 0, so the next byte is read as a new prefix.
                    inMessage = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | size_t(prefix[3]) << 24;
                    prefixHave = 0;
                }
                continue;
            }
            // Skips as much of the current body as this read holds. A body that runs past the read
            // is finished on the next recv.
            const size_t take = std::min(inMessage, size_t(n) - at);
            inMessage -= take;
            bodies += take;
            at += take;
        }
    }
}

void Count(benchmark::State& state, size_t size) {
    // With 64-byte messages, 10 iterations give 163840 messages and 10485760 bytes.
    const double messages = double(MessagesPerBatch(size)) * double(state.iterations());
    state.counters["msgs/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(messages * double(size)));
}

void BM_Plain(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    PlainListener listener;
    const int sender = PlainConnect(listener.port);
    const int reader = listener.Accept();
    const std::string message(size, 'p');
    std::vector<char> in(size);
    for (auto _ : state) {
        // A new reader thread drains each batch while this thread sends. Without it, 64 KiB
        // messages would fill the socket buffers and block the sender.
        std::thread read([&] {
            for (size_t i = 0; i < MessagesPerBatch(size); ++i) ReceiveAll(reader, in.data(), size);
        });
        for (size_t i = 0; i < MessagesPerBatch(size); ++i) SendAll(sender, message.data(), size);
        read.join();
    }
    Count(state, size);
    close(sender);
    close(reader);
}

void BM_FramedSend(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    PlainListener listener;
    const int handle = ConnectNetWork(kLoopback, listener.port);
    if (handle < 0) std::abort();
    const int reader = listener.Accept();
    const std::string message(size, 'f');
    for (auto _ : state) {
        std::thread read([&] { ReadFramedBodies(reader, MessagesPerBatch(size) * size); });
        for (size_t i = 0; i < MessagesPerBatch(size); ++i) {
            if (NetWorkSend(handle, message.data(), int(size)) != 0) std::abort();
        }
        // Spins until GetNetWorkSendDataLength reports nothing left, so the iteration ends only
        // after the engine has handed off all the data it still held.
        while (GetNetWorkSendDataLength(handle) > 0) {
        }
        read.join();
    }
    Count(state, size);
    CloseNetWork(handle);
    close(reader);
}

void BM_FramedRecv(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    // The engine listens on port 0, and qv::ListeningPort supplies the port actually used to the
    // plain writer.
    if (StartListenNetWork(0) != 0) std::abort();
    const int writer = PlainConnect(qv::ListeningPort());
    int handle = -1;
    // Polls until TakeNewConnection returns a handle other than -1, which is the writer's
    // connection.
    while ((handle = TakeNewConnection()) == -1) {
    }
    std::string batch;
    const std::string body(size, 'r');
    for (size_t i = 0; i < MessagesPerBatch(size); ++i) {
        const uint32_t n = uint32_t(size);
        // Builds the same little-endian 4-byte prefix that ReadFramedBodies parses. The whole
        // batch is built before timing, so only the transfer and NetWorkRecv are measured.
        const char prefix[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        batch.append(prefix, 4);
        batch += body;
    }
    std::vector<char> in(size);
    for (auto _ : state) {
        std::thread write([&] { SendAll(writer, batch.data(), batch.size()); });
        for (size_t got = 0; got < MessagesPerBatch(size);) {
            // Only a return of 0 counts as a received message. Any other return is polled again
            // until the whole batch has been taken.
            if (NetWorkRecv(handle, in.data(), int(size)) == 0) ++got;
        }
        write.join();
    }
    Count(state, size);
    CloseNetWork(handle);
    close(writer);
    StopListenNetWork();
}

}  // namespace

// Uses real time instead of CPU time, because each batch's work is spread across two threads and
// the kernel.
BENCHMARK(BM_Plain)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_FramedSend)->Arg(64)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_FramedRecv)->Arg(64)->Arg(64 * 1024)->UseRealTime();
