// A 100 MiB download from a server on the loopback interface: the engine's
// requests (to memory and to a file, stepped the way DownloadWithProgress
// steps them) against libcurl's easy interface doing the same transfer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "QvLib.h"
#include "network/http.h"

namespace {

// 100 MiB, that is 104,857,600 bytes. The server sends this many bytes, the memory callback caps
// its buffer at it, and every benchmark counts it as the bytes of one iteration.
constexpr size_t kBodySize = size_t{100} << 20;

// Answers every connection with the same 100 MiB body and closes it.
class BodyServer {
public:
    // The address is zeroed, so its port is 0 and the kernel picks a free loopback port;
    // getsockname then reads that port back into port_.
    BodyServer() : body_(kBodySize) {
        for (size_t i = 0; i < kBodySize; ++i) body_[i] = static_cast<char>(i * 131 >> 3);
        header_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\nConnection: close\r\n\r\n";
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, so Serve finds body_, header_ and the bound listener already in place.
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve checks stop_ at least every 20 ms, so join returns soon after, unless a body is still
    // being sent. The listener is closed only after the join, so the thread never polls a closed
    // socket.
    ~BodyServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body.bin"; }

private:
    // Serves one connection at a time. It reads until the blank line that ends the request
    // headers, or until the peer closes, ignores what was asked, and sends the same header and
    // body.
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // Zero means the 20 ms ran out and a negative value means an error; both go back to
            // the stop_ check.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            char request[4096];
            std::string seen;
            while (seen.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(fd, request, sizeof request, 0);
                if (n <= 0) break;
                seen.append(request, static_cast<size_t>(n));
            }
            SendAll(fd, header_.data(), header_.size());
            SendAll(fd, body_.data(), body_.size());
            close(fd);
        }
    }
    // A send may take only part of the data, so this loops until all is gone. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of SIGPIPE, and on an error the rest is dropped.
    static void SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return;
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::vector<char> body_;
    std::string header_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Built on first use, so the body is filled and the thread started only when a benchmark runs;
// destroyed at program exit.
BodyServer& Server() {
    static BodyServer server;
    return server;
}

// A folder of its own for the downloaded files, current while the program
// runs and removed at its end.
struct ScratchFolder {
    std::string path;
    // mkdtemp fills in the XXXXXX in place, and chdir makes the folder current, so relative names
    // such as "curl-body.bin" land inside it.
    ScratchFolder() {
        path = (std::filesystem::temp_directory_path() / "qvhttpbench-XXXXXX").string();
        if (!mkdtemp(path.data()) || chdir(path.c_str()) != 0) std::abort();
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void Folder() { static ScratchFolder folder; }

// A null body asks for mode 1, otherwise mode 0 with body as the target. Status -1 means still
// running, so the loop waits up to 10 ms for activity between checks. Callers count 0 as success.
int RunEngineDownload(const std::string& url, void** body) {
    const int request = HttpGet(url.c_str(), body ? 0 : 1, body, nullptr);
    if (request < 0) return -1;
    while (GetHttpStatus(request) == -1) qv::WaitForHttpActivity(10);
    const int status = GetHttpStatus(request);
    ReleaseHttpRequest(request);
    return status;
}

void BM_EngineDownloadToMemory(benchmark::State& state) {
    const std::string url = Server().Url();
    for (auto _ : state) {
        void* body = nullptr;
        if (RunEngineDownload(url, &body) != 0) state.SkipWithError("download failed");
        benchmark::DoNotOptimize(body);
        FreeMemory(body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_EngineDownloadToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineDownloadToFile(benchmark::State& state) {
    Folder();
    const std::string url = Server().Url();
    for (auto _ : state) {
        if (RunEngineDownload(url, nullptr) != 0) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_EngineDownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MemoryTarget {
    char* data;
    size_t used;
};

// curl passes its item size, always 1, in the unnamed parameter, so size is the byte count.
// Returning anything else, here 0 once the buffer would overflow, makes curl stop with a write
// error.
size_t AppendToMemory(char* data, size_t, size_t size, void* user) {
    MemoryTarget& target = *static_cast<MemoryTarget*>(user);
    if (target.used + size > kBodySize) return 0;
    std::memcpy(target.data + target.used, data, size);
    target.used += size;
    return size;
}

size_t AppendToFile(char* data, size_t, size_t size, void* user) {
    const int fd = *static_cast<int*>(user);
    return write(fd, data, size) == static_cast<ssize_t>(size) ? size : 0;
}

// A new easy handle per transfer, so each download pays for its own connection, as each engine
// request does. The empty proxy turns off any proxy taken from the environment.
void CurlDownload(benchmark::State& state, curl_write_callback write, void* user) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, Server().Url().c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, user);
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("download failed");
    curl_easy_cleanup(easy);
}

void BM_CurlEasyDownloadToMemory(benchmark::State& state) {
    for (auto _ : state) {
        MemoryTarget target{static_cast<char*>(std::malloc(kBodySize)), 0};
        CurlDownload(state, AppendToMemory, &target);
        benchmark::DoNotOptimize(target.data);
        std::free(target.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_CurlEasyDownloadToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlEasyDownloadToFile(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        // Truncated each time, so every iteration writes the whole body anew.
        int fd = open("curl-body.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        CurlDownload(state, AppendToFile, &fd);
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(BM_CurlEasyDownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
